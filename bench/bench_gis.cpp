// GDAL's formats and the database push, with a track of 99,999 points:
// GeoPackage, Shapefile and DXF export against a raw write of as many bytes;
// the push to PostGIS against the server copying the same rows within itself.
// The server is the one named by TRAVIK_BENCH_DB (a "PG:" connection; each run
// adds a track to it), else a throwaway one started here.
#include "BenchUtil.h"
#include "AtomicFile.h"
#include "DatabasePush.h"
#include "ExportFormats.h"
#include "PgCluster.h"
#include "ProgramFolder.h"
#include "TrackFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <string>

namespace {

qint64 filesBytes(const QString &folder, const QString &base)
{
    qint64 n = 0;
    for (const QFileInfo &f : QDir(folder).entryInfoList({base + QStringLiteral("*")}, QDir::Files))
        n += f.size();
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::vector<TrackPoint> generated = bench::generateTrack(99999);
    for (size_t i = 0; i < generated.size(); i += 1000) // now and then no satellite fix
        generated[i].Lat = generated[i].Lng = 0;
    const QString input = dir.filePath(QStringLiteral("21_10_14_08_30_00.trs"));
    const LoadedTrack track(TrackPoints(generated.begin(), generated.end()), input, QStringLiteral(u"Кабель 10 кВ"));
    std::printf("points: %d\n", track.count());

    for (const char *name : {"gpkg", "shp", "dxf"}) {
        const ExportFormat &format = *exportFormatNamed(QString::fromLatin1(name));
        const QString out = dir.filePath(QStringLiteral("export.") + QLatin1String(name));
        bool ok = true;
        const double ms = bench::medianMs(5, [&] {
            QString error;
            if (!exportTrack(track, format, out, &error)) {
                std::fprintf(stderr, "%s\n", error.toUtf8().constData());
                ok = false;
            }
        });
        if (!ok)
            return 1;
        const qint64 bytes = filesBytes(dir.path(), QStringLiteral("export"));
        const QByteArray same(bytes, 'x');
        const double baselineMs = bench::medianMs(5, [&] { writeFileAtomically(dir.filePath(QStringLiteral("raw")), same); });
        std::printf("export_%s_bytes: %lld\n", name, (long long)bytes);
        bench::print(("export_" + std::string(name) + "_ms").c_str(), ms, "ms");
        bench::print(("baseline_write_" + std::string(name) + "_ms").c_str(), baselineMs, "ms");
        for (const QFileInfo &f : QDir(dir.path()).entryInfoList({QStringLiteral("export*")}, QDir::Files))
            QFile::remove(f.filePath());
    }

    // the push: each run a track the database has not seen (a serial of its own)
    std::unique_ptr<PgCluster> own;
    QString connection = qEnvironmentVariable("TRAVIK_BENCH_DB");
    if (connection.isEmpty()) {
        own = std::make_unique<PgCluster>();
        QString error;
        if (!own->start(&error)) {
            std::fprintf(stderr, "no database: %s\n", error.toUtf8().constData());
            return 1;
        }
        connection = own->connection();
    }
    std::vector<double> pushMs;
    for (int run = 0; run < 3; ++run) {
        QTemporaryDir program;
        const QString serial = QStringLiteral("B%1").arg(QDateTime::currentMSecsSinceEpoch());
        QDir().mkpath(program.filePath(QStringLiteral("Traces/") + serial));
        if (!writeTrackFile(program.filePath(QStringLiteral("Traces/%1/21_10_14_08_30_00.trs").arg(serial)), generated))
            return 1;
        setProgramFolder(program.path());
        const std::vector<PushTrack> tracks = tracksToPush();
        PushSummary summary;
        QString error;
        bool ok = false;
        pushMs.push_back(bench::timeMs([&] { ok = pushTracks(connection, tracks, {}, &summary, &error); }));
        if (!ok || summary.sent != 1) {
            std::fprintf(stderr, "push failed: %s %s\n", error.toUtf8().constData(),
                         summary.problems.join(QLatin1Char('\n')).toUtf8().constData());
            return 1;
        }
    }
    bench::print("push_99999_ms", bench::median(pushMs), "ms");
    if (own) {
        // the same rows copied inside the server: what storing them costs without the way there
        own->psql(QStringLiteral("CREATE TABLE copy_points AS SELECT * FROM travik_points LIMIT 0"));
        std::vector<double> copyMs;
        for (int run = 0; run < 3; ++run) {
            const QString out = own->psql(QStringLiteral(
                "DO $$ DECLARE s timestamptz := clock_timestamp(); BEGIN"
                " INSERT INTO copy_points SELECT * FROM travik_points WHERE track_id = 1;"
                " RAISE NOTICE 'ms=%', extract(epoch FROM clock_timestamp() - s) * 1000; END $$"));
            const auto m = QRegularExpression(QStringLiteral("ms=([0-9.]+)")).match(out);
            copyMs.push_back(m.captured(1).toDouble());
        }
        bench::print("baseline_server_copy_ms", bench::median(copyMs), "ms");
    }
    return 0;
}
