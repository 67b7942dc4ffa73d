// Track files at the largest size synchronisation delivers: write, read, and
// the honest limit of reading: read(2) of the same file into a reused buffer;
// the chooser's row of that file against reading its first 64 KiB.
#include "BenchUtil.h"
#include "Chainage.h"
#include "LoadedTrack.h"
#include "Projection.h"
#include "NumberFormat.h"
#include "TrackFile.h"
#include "TrackListing.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

int readOnce(const QString &path)
{
    TrackFileReader reader(path);
    return int(reader.takePoints().size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    numfmt::setDecimalSeparator(',');
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--read-peak")) {
        // A fresh process, so the peak is the read's alone.
        bench::resetPeakRss();
        const long long before = bench::peakRssBytes();
        const int n = readOnce(args[2]);
        std::printf("%d %lld %lld\n", n, before, bench::peakRssBytes());
        return 0;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("21_10_14_08_30_00.trs"));
    const std::vector<TrackPoint> points = bench::generateTrack(100000);

    const double writeMs = bench::medianMs(5, [&] {
        if (!writeTrackFile(path, points))
            std::fprintf(stderr, "write failed\n");
    });
    const qint64 fileSize = QFileInfo(path).size();

    // Reading against its honest limit, read(2) of the same file into one
    // reused buffer at whichever buffer size reads fastest here. The two are
    // timed in turns, round after round, so that both meet the same machine:
    // the copy out of the page cache alone varies by half between minutes.
    int loaded = 0;
    long long rawBytes = 0;
    const std::vector<size_t> bufferSizes = {size_t(64) << 10, size_t(256) << 10, size_t(1) << 20, size_t(4) << 20};
    std::vector<char> buffer(bufferSizes.back());
    const QByteArray native = QFile::encodeName(path);
    constexpr int kRounds = 11;
    std::vector<double> readTimes;
    std::vector<std::vector<double>> rawTimes(bufferSizes.size());
    for (int round = 0; round < kRounds; ++round) {
        readTimes.push_back(bench::timeMs([&] { loaded = readOnce(path); }));
        for (size_t b = 0; b < bufferSizes.size(); ++b) {
            rawTimes[b].push_back(bench::timeMs([&] {
                rawBytes = 0;
                const int fd = ::open(native.constData(), O_RDONLY);
                for (ssize_t n; (n = ::read(fd, buffer.data(), bufferSizes[b])) > 0;)
                    rawBytes += n;
                ::close(fd);
            }));
        }
    }
    const double readMs = bench::median(readTimes);
    double baselineMs = 0;
    for (size_t b = 0; b < bufferSizes.size(); ++b) {
        const double ms = bench::median(rawTimes[b]);
        std::printf("raw_read_ms_buffer_%zuk: %.3f ms\n", bufferSizes[b] >> 10, ms);
        baselineMs = b == 0 ? ms : std::min(baselineMs, ms);
    }

    // A chooser row of the same track: the name's time, the count and the
    // description; the limit is opening the file and reading its first block.
    TrackListEntry row;
    const double rowMs = bench::medianMs(51, [&] { row = trackListEntry(dir.path(), QFileInfo(path).fileName()); });
    const double rowBaselineMs = bench::medianMs(51, [&] {
        const int fd = ::open(native.constData(), O_RDONLY);
        if (::read(fd, buffer.data(), 64 * 1024) < 0)
            std::fprintf(stderr, "read failed\n");
        ::close(fd);
    });

    // The distance of every point along the line, as a load works it out.
    std::vector<double> chainage;
    const double chainageMs = bench::medianMs(21, [&] { chainage = chainage::along(points); });

    // A second walk of the same line onto the first: each of its points to the
    // nearest segment of the other.
    const LoadedTrack mainTrack(TrackPoints(points.begin(), points.end()), QString(), QString());
    std::vector<TrackPoint> second = bench::generateTrack(100000, 53.905266, 27.553541, 2);
    for (TrackPoint &p : second)
        p.Lat += 0.00004; // 4 m aside
    const LoadedTrack secondTrack(TrackPoints(second.begin(), second.end()), QString(), QString());
    std::vector<double> projected;
    const double projectionMs = bench::medianMs(5, [&] { projected = survey::projectOnto(mainTrack, secondTrack); });
    const long onLine = std::count_if(projected.begin(), projected.end(), [](double c) { return !std::isnan(c); });

    QProcess child;
    child.start(args[0], {QStringLiteral("--read-peak"), path});
    child.waitForFinished(-1);
    const QList<QByteArray> peak = child.readAllStandardOutput().trimmed().split(' ');
    const double peakBytes = peak.size() == 3 ? peak[2].toDouble() : 0;
    const double baseRss = peak.size() == 3 ? peak[1].toDouble() : 0;

    std::printf("points_loaded: %d\nfile_bytes: %lld\nraw_bytes_read: %lld\n", loaded, (long long)fileSize, rawBytes);
    bench::print("track_write_ms", writeMs, "ms");
    bench::print("track_read_ms", readMs, "ms");
    bench::print("raw_read_ms", baselineMs, "ms");
    bench::print("read_peak_memory_mb", peakBytes / 1048576.0, "MiB");
    bench::print("read_peak_over_start_mb", (peakBytes - baseRss) / 1048576.0, "MiB");
    bench::print("peak_to_file_ratio", peakBytes / double(fileSize), "x");
    bench::print("peak_over_start_to_file_ratio", (peakBytes - baseRss) / double(fileSize), "x");
    bench::print("read_ratio", readMs / baselineMs, "x");
    std::printf("chooser_row_points: %d\n", row.points.value_or(-1));
    bench::print("chooser_row_ms", rowMs, "ms");
    bench::print("chooser_row_baseline_ms", rowBaselineMs, "ms");
    bench::print("chainage_ms", chainageMs, "ms");
    bench::print("track_length_m", chainage.empty() ? 0 : chainage.back(), "m");
    bench::print("projection_ms", projectionMs, "ms");
    std::printf("projected_on_line: %ld of %zu\n", onLine, projected.size());
    return 0;
}
