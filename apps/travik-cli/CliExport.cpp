#include "CliExport.h"

#include "AtomicFile.h"
#include "ExportFormats.h"
#include "TrackFile.h"

#include <cstdio>
#include <memory>

namespace {

void printError(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    std::fprintf(stderr, "%s\n", utf8.constData());
}

} // namespace

int runExport(const QStringList &args)
{
    QString trackPath, outPath, formatName;
    bool formatGiven = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("-o") && i + 1 < args.size()) {
            outPath = args[++i];
        } else if (args[i] == QLatin1String("--format") && i + 1 < args.size()) {
            formatName = args[++i];
            formatGiven = true;
        } else if (args[i].startsWith(QLatin1String("--format="))) {
            formatName = args[i].mid(9);
            formatGiven = true;
        } else if (trackPath.isEmpty() && !args[i].startsWith(QLatin1Char('-'))) {
            trackPath = args[i];
        } else {
            return 2;
        }
    }
    if (trackPath.isEmpty())
        return 2;
    // --format, else the extension of FILE, else CSV
    const ExportFormat *format = &exportFormats().front();
    if (formatGiven) {
        format = exportFormatNamed(formatName);
        if (!format) {
            printError(QStringLiteral(u"Неизвестный формат: %1 (%2)").arg(formatName, exportFormatNames(u", ")));
            return 2;
        }
    } else if (const ExportFormat *byExtension = exportFormatForPath(outPath)) {
        format = byExtension;
    }
    // GDAL's formats are files (a shapefile several), never a stream
    if (outPath.isEmpty() && !format->toStream()) {
        printError(QStringLiteral(u"Формат %1 записывается только в файл: -o FILE").arg(QLatin1String(format->name)));
        return 2;
    }

    TrackFileReader reader(trackPath);
    if (const QString problem = reader.problem(trackPath); !problem.isEmpty()) {
        printError(problem);
        return 1;
    }
    const int n = reader.pointCount();
    if (n == 0) {
        printError(QStringLiteral(u"Файл трассы пустой!!!"));
        return 1;
    }
    if (!outPath.isEmpty()) {
        // before the work: never over the input, never over a track file
        const QString refusal = exportTargetRefusal(trackPath, exportMainFile(*format, outPath));
        if (!refusal.isEmpty()) {
            printError(refusal);
            return 1;
        }
    }
    const bool truncated = reader.truncated();
    const int dots = reader.dotsCount();
    if (truncated)
        printError(QStringLiteral(u"В файле %1 точек, загружены первые %2").arg(dots - 1).arg(MaxTrackPoints));
    const LoadedTrack loaded(reader.takePoints(), trackPath, reader.description());
    const int skipped = format->geometry ? loaded.pointsWithoutPosition() : 0;
    if (outPath.isEmpty()) {
        const QByteArray bytes =
            format->bytes->write(exportedTrack(loaded.points(), loaded.path(), loaded.description()));
        const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        if (written != size_t(bytes.size()) || std::fflush(stdout) != 0) {
            printError(QStringLiteral("Unable to write to standard output"));
            return 1;
        }
    } else {
        QString error;
        if (!exportTrack(loaded, *format, outPath, &error)) {
            printError(error);
            return 1;
        }
    }
    if (skipped > 0)
        printError(pointsWithoutPositionMessage(skipped));
    return 0;
}
