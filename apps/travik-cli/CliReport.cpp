/*
 * Implements the report command, which writes a PDF survey report for one track and, optionally, a
 * track compared with it. It runs before any application object exists, so it can create its own
 * QGuiApplication on the offscreen platform. After the arguments are parsed, both tracks are
 * loaded into a ReportInput together with the options, the local map tiles from Travik.ini and the
 * program name, and writeSurveyReport paints the file.
 */
#include "CliReport.h"

#include "IniDocument.h"
#include "AtomicFile.h"
#include "NumberFormat.h"
#include "ProgramFolder.h"
#include "SurveyReport.h"
#include "TrackFile.h"

#include <QGuiApplication>

#include <cstdio>

namespace {

void printError(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

int usage()
{
    std::fputs("usage: travik-cli report TRACK.trs [COMPARED.trs] [--min-cover M] [--spacing METRES|all]\n"
               "                         [--program-folder DIR] -o FILE.pdf\n",
               stderr);
    return 2;
}

} // namespace

int runReport(int argc, char **argv)
{
    // no display needed, whatever the session has
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    numfmt::useSystemDecimalSeparator();
    ignoreFileSizeLimitSignal();
    // mid(2) drops the program name and the word "report".
    const QStringList args = app.arguments().mid(2);
    QStringList tracks;
    QString output;
    std::optional<double> minCover;
    // The point table's spacing defaults to 10 metres unless --spacing replaces it.
    std::optional<double> spacing = 10.0;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("-o") && hasValue) {
            output = args[++i];
        } else if (a == QLatin1String("--min-cover") && hasValue) {
            const auto v = numfmt::parseReal(args[++i].toUtf8());
            if (!v || *v < 0 || *v > 20) {
                printError(QStringLiteral(u"Минимальная глубина — число метров от 0 до 20: %1").arg(args[i]));
                return 2;
            }
            // Accepts 0 to 20 metres inclusive. Exactly 0 is stored as no minimum cover at all.
            minCover = *v > 0 ? std::optional<double>(*v) : std::nullopt;
        } else if (a == QLatin1String("--spacing") && hasValue) {
            const auto v = parseSpacing(args[++i]);
            if (!v) {
                printError(QStringLiteral(u"Шаг таблицы точек — число метров от %1 до %2 или all: %3")
                               .arg(numfmt::formatReal(kMinSpacing), numfmt::formatReal(kMaxSpacing), args[i]));
                return 2;
            }
            spacing = *v;
        } else if (a == QLatin1String("--program-folder") && hasValue) {
            setProgramFolder(args[++i]);
        } else if (!a.startsWith(QLatin1Char('-')) && tracks.size() < 2) {
            tracks << a;
        } else {
            return usage();
        }
    }
    if (tracks.isEmpty() || output.isEmpty())
        return usage();

    QString problem;
    const std::optional<LoadedTrack> main = readLoadedTrack(tracks[0], &problem);
    if (!main) {
        printError(problem);
        return 1;
    }
    std::optional<LoadedTrack> compared;
    if (tracks.size() > 1) {
        compared = readLoadedTrack(tracks[1], &problem);
        if (!compared) {
            printError(problem);
            return 1;
        }
    }
    ReportInput in;
    // The pointers point into optionals of this scope, so they stay valid until writeSurveyReport
    // returns.
    in.main = &*main;
    in.compared = compared ? &*compared : nullptr;
    in.minCover = minCover;
    in.spacing = spacing;
    in.tiles = localMapTiles(programFolder(), IniDocument::load(programPath(QStringLiteral("Travik.ini"))));
    in.program = QStringLiteral("Travik " TRAVIK_VERSION);
    QString error;
    if (!writeSurveyReport(in, output, &error)) {
        printError(error);
        return 1;
    }
    return 0;
}
