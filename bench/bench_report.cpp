// The survey report of a track of 99,999 points (a table every 10 m, a map
// from cached tiles, the profile in 250 m rows), written atomically, against a
// baseline that writes the same number of bytes already made.
#include "AtomicFile.h"
#include "BenchUtil.h"
#include "MapTiles.h"
#include "SurveyReport.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    std::vector<TrackPoint> points = bench::generateTrack(99999);
    // Indices 0, 1000, …, 99000 get a zero position: 100 points of the 99,999.
    for (size_t i = 0; i < points.size(); i += 1000)
        points[i].Lat = points[i].Lng = 0; // now and then no satellite fix
    const LoadedTrack track(TrackPoints(points.begin(), points.end()), dir.filePath(QStringLiteral("21_10_14_08_30_00.trs")),
                            QStringLiteral(u"Кабель 10 кВ, ТП-12 — ТП-14"));
    // a tile as the cache holds it: PNG bytes, decoded on every request
    QByteArray png;
    {
        QImage img(256, 256, QImage::Format_RGB32);
        img.fill(QColor(230, 225, 215));
        // The plain fill gets 16 grey rows, at y = 0, 16, …, 240.
        for (int y = 0; y < 256; y += 16)
            for (int x = 0; x < 256; ++x)
                img.setPixelColor(x, y, QColor(200, 200, 200));
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        img.save(&b, "PNG");
    }
    ReportInput in;
    in.main = &track;
    in.minCover = 0.7;
    in.spacing = 10.0;
    in.program = QStringLiteral("Travik 2.00");
    in.tiles.attribution = QStringLiteral("Tiles");
    // Every tile request, whatever its zoom and coordinates, decodes the same bytes again, so
    // decoding is timed in each report.
    in.tiles.tile = [&png](int, int, int) { return decodeTile(png); };
    const QString out = dir.filePath(QStringLiteral("report.pdf"));

    std::printf("points: %d\nlength_m: %.0f\n", track.count(), track.length());
    // Resetting the peak first makes the later peak belong to the report runs; `before` is the
    // level that the growth figure subtracts.
    bench::resetPeakRss();
    const long long before = bench::peakRssBytes();
    // Three runs overwrite the same file and the median is reported; a failed write only prints
    // its error, and its time still counts.
    const double ms = bench::medianMs(3, [&] {
        QString error;
        if (!writeSurveyReport(in, out, &error))
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
    });
    const long long peak = bench::peakRssBytes();
    const qint64 bytes = QFileInfo(out).size();
    // The baseline writes as many bytes as the report just written, all 'x', the same atomic way,
    // so the difference is the cost of making the report.
    const QByteArray same(bytes, 'x');
    const double baselineMs = bench::medianMs(3, [&] { writeFileAtomically(dir.filePath(QStringLiteral("raw.pdf")), same); });
    bench::print("report_ms", ms, "ms");
    std::printf("report_bytes: %lld\n", (long long)bytes);
    {
        QFile f(out);
        f.open(QIODevice::ReadOnly);
        const QByteArray pdf = f.readAll();
        // "/Type /Page" also matches inside every "/Type /Pages", so page-tree nodes are taken
        // off: 13 matches with 1 tree node give 12 pages.
        std::printf("report_pages: %lld\n", (long long)(pdf.count("/Type /Page") - pdf.count("/Type /Pages")));
    }
    // The variable names where a copy goes before the temporary directory is removed at exit.
    if (qEnvironmentVariableIsSet("TRAVIK_BENCH_KEEP"))
        QFile::copy(out, qEnvironmentVariable("TRAVIK_BENCH_KEEP"));
    // 1 << 20 bytes per unit.
    bench::print("report_peak_rss_mb", double(peak) / (1 << 20), "MB");
    bench::print("report_rss_growth_mb", double(peak - before) / (1 << 20), "MB");
    bench::print("baseline_write_same_bytes_ms", baselineMs, "ms");
    return 0;
}
