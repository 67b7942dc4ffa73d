/*
 * Implements the tiles command. It parses the track, the zoom range and the program folder, then
 * checks the tile server's policy from Travik.ini before reading anything. Next it finds the area
 * of the track's positioned points, widens it, counts its tiles over the zoom range and refuses a
 * count the settings do not allow. The tiles are then fetched into a TileCache in the Tiles folder
 * by a TileDownload, whose progress and finished signals drive a local QEventLoop.
 */
#include "CliTiles.h"

#include "IniDocument.h"
#include "ProgramFolder.h"
#include "TileCache.h"
#include "TileDownload.h"
#include "TileSettings.h"
#include "TrackFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QRegularExpression>

#include <cstdio>

namespace {

void say(FILE *to, const QString &text)
{
    std::fprintf(to, "%s\n", text.toUtf8().constData());
    std::fflush(to);
}

} // namespace

int runTiles(const QStringList &args)
{
    QString trackPath;
    int minZoom = tiledownload::kDefaultMinZoom, maxZoom = tiledownload::kDefaultMaxZoom;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--around") && i + 1 < args.size()) {
            trackPath = args[++i];
        } else if (args[i] == QLatin1String("--zoom") && i + 1 < args.size()) {
            // Accepts "N" or "N-M" with one or two digits each: "12" gives 12 to 12, "10-17" gives
            // 10 to 17. The pattern already excludes negative numbers. A lower bound above the
            // upper one, or an upper bound above TileCache::kMaxZoom, is refused with a message.
            static const QRegularExpression zooms(QStringLiteral("^(\\d{1,2})(?:-(\\d{1,2}))?$"));
            const auto m = zooms.match(args[++i]);
            if (!m.hasMatch())
                return 2;
            minZoom = m.captured(1).toInt();
            maxZoom = m.captured(2).isEmpty() ? minZoom : m.captured(2).toInt();
            if (minZoom > maxZoom || maxZoom > TileCache::kMaxZoom) {
                say(stderr, QStringLiteral(u"Масштабы — от 0 до %1, меньший первым: %2").arg(TileCache::kMaxZoom).arg(args[i]));
                return 2;
            }
        } else if (args[i] == QLatin1String("--program-folder") && i + 1 < args.size()) {
            setProgramFolder(args[++i]);
        } else {
            return 2;
        }
    }
    if (trackPath.isEmpty())
        return 2;

    // the server's policy first: a refused download reads no track and sends nothing
    const TileSettings settings = TileSettings::read(IniDocument::load(programPath(QStringLiteral("Travik.ini"))));
    if (const QString why = tiledownload::refusal(settings); !why.isEmpty()) {
        say(stderr, why);
        return 1;
    }
    QString problem;
    const std::optional<LoadedTrack> track = readLoadedTrack(trackPath, &problem);
    if (!track) {
        say(stderr, problem);
        return 1;
    }
    // Only this track's points define the area; the second argument is an empty track.
    const auto area = tiledownload::areaOf(*track, LoadedTrack());
    if (!area) {
        say(stderr, QStringLiteral(u"В трассе нет ни одной точки с координатами: %1").arg(trackPath));
        return 1;
    }
    const GeoBounds box = tiledownload::around(*area);
    const qint64 n = tiledownload::count(box, minZoom, maxZoom);
    // The estimate is printed before the size check, so a refusal still shows how much was asked
    // for.
    say(stdout, QStringLiteral(u"Район трассы, масштабы %1–%2: %3").arg(minZoom).arg(maxZoom).arg(tiledownload::estimateText(n)));
    if (const QString why = tiledownload::sizeRefusal(n, settings); !why.isEmpty()) {
        say(stderr, why);
        return 1;
    }

    const QString folder = programPath(QStringLiteral("Tiles"));
    QDir().mkpath(folder);
    TileCache cache(folder, settings.addressTemplate, QByteArrayLiteral("Travik/" TRAVIK_VERSION));
    cache.setLimitBytes(settings.cacheLimitBytes());
    TileDownload download(&cache, tiledownload::tiles(box, minZoom, maxZoom));
    QEventLoop loop;
    int shown = -1;
    QObject::connect(&download, &TileDownload::progress, &download, [&](int done, int total) {
        // a line per tenth: a log stays short
        const int tenth = total ? done * 10 / total : 10;
        if (tenth != shown) {
            shown = tenth;
            say(stdout, QStringLiteral(u"%1 из %2").arg(done).arg(total));
        }
    });
    QObject::connect(&download, &TileDownload::finished, &loop, &QEventLoop::quit);
    download.start();
    // If start() ends the download at once, finished has already been emitted and exec would never
    // return. So the loop runs only while the download is still running.
    if (download.running())
        loop.exec();
    const TileDownload::Result &r = download.result();
    // Any failed or unreachable tile sends the summary to stderr and gives exit 1.
    say(r.failed || r.unreachable ? stderr : stdout, TileDownload::summary(r, download.total()));
    return r.failed || r.unreachable ? 1 : 0;
}
