/*
 * Dispatches the travik-cli subcommands. report is handed argc and argv before any application
 * object exists, because it builds its own QGuiApplication. Every other command runs under a
 * QCoreApplication with the system decimal separator and the file-size signal ignored. It receives
 * the arguments after the command name and returns its exit code.
 */
#include "AtomicFile.h"
#include "CliExport.h"
#include "CliInstrument.h"
#include "CliStats.h"
#include "CliPush.h"
#include "CliTiles.h"
#include "CliReport.h"
#include "NumberFormat.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

int usage(FILE *to = stderr)
{
    std::fputs("usage: travik-cli export TRACK.trs [-o FILE] [--format csv|gpx|kml|geojson|gpkg|shp|dxf]\n"
               "       travik-cli info [--program-folder DIR] [--hid-library PATH]\n"
               "       travik-cli sync [--alias NAME] [--program-folder DIR] [--hid-library PATH]\n"
               "       travik-cli list [--program-folder DIR]\n"
               "       travik-cli stats TRACK.trs [--json] [--min-cover M] [--compare OTHER.trs]\n"
               "       travik-cli push --db CONNECTION [--program-folder DIR]\n"
               "       travik-cli tiles --around TRACK.trs [--zoom 10-17] [--program-folder DIR]\n"
               "       travik-cli report TRACK.trs [COMPARED.trs] [--min-cover M] [--spacing METRES|all] -o FILE.pdf\n"
               "       travik-cli --help | --version\n",
               to);
    // Help asked for on stdout exits 0. Usage printed after an error exits 2.
    return to == stderr ? 2 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "report") == 0) return runReport(argc, argv);
    QCoreApplication app(argc, argv);
    numfmt::useSystemDecimalSeparator();
    ignoreFileSizeLimitSignal();
    // mid(1) drops the program name; the command word is taken off next.
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h"))
        return usage(stdout);
    if (command == QLatin1String("--version")) {
        std::printf("travik-cli %s\n", TRAVIK_VERSION);
        return 0;
    }
    // An unknown command keeps 2 and so gets the usage text.
    int rc = 2;
    if (command == QLatin1String("export"))
        rc = runExport(args);
    else if (command == QLatin1String("info"))
        rc = runInfo(args);
    else if (command == QLatin1String("sync"))
        rc = runSync(args);
    else if (command == QLatin1String("list"))
        rc = runList(args);
    else if (command == QLatin1String("stats"))
        rc = runStats(args);
    else if (command == QLatin1String("push"))
        rc = runPush(args);
    else if (command == QLatin1String("tiles"))
        rc = runTiles(args);
    // The commands return 2 without printing usage themselves; it is printed once here.
    return rc == 2 ? usage() : rc;
}
