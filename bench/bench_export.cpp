// Export of a track of 99,999 points in each format, file written atomically,
// against a baseline that writes the same number of bytes already made.
#include "AtomicFile.h"
#include "BenchUtil.h"
#include "TrackExport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("21_10_14_08_30_00.trs"));
    std::vector<TrackPoint> points = bench::generateTrack(99999);
    // a track as recorded: now and then a point without a satellite fix
    for (size_t i = 0; i < points.size(); i += 1000)
        points[i].Lat = points[i].Lng = 0;
    const ExportedTrack track = exportedTrack(points, input, QStringLiteral(u"Кабель 10 кВ <ТП-12> & \"опора 7\""));
    std::printf("points: %zu\npoints_without_position: %d\n", points.size(), pointsWithoutPosition(points));
    for (const TrackExportFormat &format : kTrackExportFormats) {
        const QString out = dir.filePath(QStringLiteral("export.") + QLatin1String(format.extension));
        const double ms = bench::medianMs(5, [&] {
            QString error;
            if (!exportTrackFile(track, format, input, out, &error))
                std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        });
        const qint64 bytes = QFileInfo(out).size();
        const QByteArray same(bytes, 'x');
        const QString raw = dir.filePath(QStringLiteral("raw.") + QLatin1String(format.extension));
        const double baselineMs = bench::medianMs(5, [&] { writeFileAtomically(raw, same); });
        const std::string name = format.name;
        std::printf("export_%s_bytes: %lld\n", name.c_str(), (long long)bytes);
        bench::print(("export_" + name + "_ms").c_str(), ms, "ms");
        bench::print(("baseline_write_" + name + "_ms").c_str(), baselineMs, "ms");
        bench::print(("export_" + name + "_ratio").c_str(), ms / baselineMs, "x");
    }
    return 0;
}
