// What a user sees: travik started with a 99,999-point track as its argument,
// timed from the launch until the chart's curves and then the map's line are
// on the screen (the screen grabbed every 100 ms, or --every), and the peak memory of the
// program and its page processes meanwhile. Needs a real X display: run it
// under Xvfb with a window manager. The OpenStreetMap map with no tile
// server (a plain background, as offline); each launch in a fresh program
// folder, so each is a first opening with its preview picture to take.
//
//   bench_launch [--runs N] [--every MS] [--program PATH] [--hid-library PATH] [--keep-frame FILE]
//   bench_launch --save-track FILE      (only writes the track it launches with)
//
// --program and --hid-library time another build of the program (an older
// one, for a figure before a change).
#include "BenchUtil.h"
#include "TrackFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Pure blue: the main track's line on the map and its depth curve on the chart.
bool isTrackBlue(QRgb c)
{
    return qRed(c) <= 30 && qGreen(c) <= 30 && qBlue(c) >= 225;
}

// The map page's own background where no tile is.
bool isMapBackground(QRgb c)
{
    return qRed(c) == 0xf2 && qGreen(c) == 0xef && qBlue(c) == 0xe9;
}

struct Frame {
    double ms = 0;
    std::vector<quint32> blue; // y * width + x
    std::size_t background = 0; // pixels of the map's background
};

struct Launch {
    bool ok = false;
    double windowMs = 0, chartMs = 0, lineMs = 0;
    bench::TreeMemory peak;
};

Launch launchOnce(const QString &program, const QString &hidLibrary, const QByteArray &track, const QString &keepFrame,
                  int everyMs)
{
    Launch result;
    QTemporaryDir folder;
    const QString trackPath = folder.filePath(QStringLiteral("21_10_14_08_30_00.trs"));
    QFile t(trackPath), ini(folder.filePath(QStringLiteral("Travik.ini")));
    if (!t.open(QIODevice::WriteOnly) || t.write(track) != track.size() || !ini.open(QIODevice::WriteOnly))
        return result;
    t.close();
    // Port 9 on this machine refuses at once: the map stays a plain background.
    ini.write("[Main]\r\nMap=OSM\r\nMapTiles=http://127.0.0.1:9/{z}/{x}/{y}.png\r\n");
    ini.close();

    QScreen *screen = QGuiApplication::primaryScreen();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start(program, {trackPath, QStringLiteral("--program-folder"), folder.path(), QStringLiteral("--hid-library"),
                      hidLibrary});
    if (!p.waitForStarted(10000)) {
        std::fprintf(stderr, "%s did not start\n", qPrintable(program));
        return result;
    }
    std::vector<Frame> frames;
    QImage last;
    {
        const bench::TreePeak peak(int(p.processId()), 20);
        int steady = 0;
        std::size_t lastCount = 0;
        // until the blue on the screen has not changed for 2 s, at most 40 s
        while (clock.elapsed() < 40000 && p.state() == QProcess::Running) {
            const double at = clock.nsecsElapsed() / 1e6;
            QImage shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            Frame f;
            f.ms = at;
            for (int y = 0; y < shot.height(); ++y) {
                const QRgb *row = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
                for (int x = 0; x < shot.width(); ++x) {
                    if (isTrackBlue(row[x]))
                        f.blue.push_back(quint32(y * shot.width() + x));
                    else if (isMapBackground(row[x]))
                        ++f.background;
                }
            }
            const std::size_t count = f.blue.size();
            steady = (count > 0 && count == lastCount) ? steady + 1 : 0;
            lastCount = count;
            frames.push_back(std::move(f));
            last = std::move(shot);
            if (steady * everyMs >= 2000)
                break;
            const double next = at + everyMs;
            while (clock.nsecsElapsed() / 1e6 < next)
                QThread::msleep(5);
        }
        result.peak = peak.peak();
    }
    if (!keepFrame.isEmpty())
        last.save(keepFrame);
    p.terminate();
    if (!p.waitForFinished(10000))
        p.kill();
    p.waitForFinished(5000);
    if (frames.empty() || last.isNull())
        return result;

    // The map: the bounding box of its background in the last frame.
    int left = last.width(), right = -1, top = last.height(), bottom = -1;
    for (int y = 0; y < last.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(last.constScanLine(y));
        for (int x = 0; x < last.width(); ++x)
            if (isMapBackground(row[x])) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    }
    if (right < 0) {
        std::fprintf(stderr, "no map on the screen\n");
        return result;
    }
    const auto split = [&](const Frame &f) {
        std::pair<std::size_t, std::size_t> chartAndMap{0, 0};
        for (const quint32 i : f.blue) {
            const int x = int(i % quint32(last.width())), y = int(i / quint32(last.width()));
            const bool inMap = x >= left && x <= right && y >= top && y <= bottom;
            (inMap ? chartAndMap.second : chartAndMap.first)++;
        }
        return chartAndMap;
    };
    const auto [finalChart, finalMap] = split(frames.back());
    if (finalChart == 0 || finalMap == 0) {
        std::fprintf(stderr, "the track is not on the screen (chart %zu, map %zu blue pixels)\n", finalChart, finalMap);
        return result;
    }
    std::optional<double> windowAt, chartAt, mapAt;
    for (const Frame &f : frames) {
        if (!windowAt && f.background >= frames.back().background * 9 / 10)
            windowAt = f.ms;
        const auto [chart, map] = split(f);
        if (!chartAt && chart >= finalChart * 9 / 10)
            chartAt = f.ms;
        if (!mapAt && map >= finalMap * 9 / 10)
            mapAt = f.ms;
    }
    result.ok = chartAt && mapAt;
    result.windowMs = windowAt.value_or(0);
    result.chartMs = chartAt.value_or(0);
    result.lineMs = mapAt.value_or(0);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_launch needs an X display (Xvfb with a window manager)\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath();
    QString program = bin + QStringLiteral("/travik"), hidLibrary = bin + QStringLiteral("/libTravikSim.so"), keepFrame;
    int runs = 5, everyMs = 100;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--every"))
            everyMs = std::clamp(args[i + 1].toInt(), 10, 1000);
        else if (args[i] == QLatin1String("--program"))
            program = args[i + 1];
        else if (args[i] == QLatin1String("--hid-library"))
            hidLibrary = args[i + 1];
        else if (args[i] == QLatin1String("--keep-frame"))
            keepFrame = args[i + 1];
        else if (args[i] == QLatin1String("--save-track"))
            return writeTrackFile(args[i + 1], bench::generateTrack(100000)) ? 0 : 1;
    }
    // The emulator with no instrument attached; the page engine as root.
    qputenv("TRAVIK_SIM_SCENARIO", TRAVIK_STANDINS "/sim-detached.ini");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    QTemporaryDir scratch;
    const QString made = scratch.filePath(QStringLiteral("track.trs"));
    writeTrackFile(made, bench::generateTrack(100000));
    QFile madeFile(made);
    if (!madeFile.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray track = madeFile.readAll();

    std::vector<double> window, chart, line, pss, rss;
    bench::TreeMemory lastPeak;
    for (int i = 0; i < runs; ++i) {
        const Launch l = launchOnce(program, hidLibrary, track, i == runs - 1 ? keepFrame : QString(), everyMs);
        if (!l.ok) {
            std::fprintf(stderr, "launch %d: the line was not seen\n", i + 1);
            continue;
        }
        std::printf("launch %d: map page %.0f ms, chart %.0f ms, map line %.0f ms, peak %.0f MiB\n", i + 1, l.windowMs,
                    l.chartMs, l.lineMs, l.peak.pssBytes / 1048576.0);
        window.push_back(l.windowMs);
        chart.push_back(l.chartMs);
        line.push_back(l.lineMs);
        pss.push_back(l.peak.pssBytes / 1048576.0);
        rss.push_back(l.peak.rssBytes / 1048576.0);
        lastPeak = l.peak;
        QThread::msleep(1000);
    }
    if (line.empty())
        return 1;
    std::printf("platform: %s, launches: %zu\n", qPrintable(QGuiApplication::platformName()), line.size());
    // the map's empty page on the screen; the chart's blue (its current curve,
    // and its axis that is there before the track) near its final count; the
    // map's line drawn
    bench::print("launch_map_page_ms", bench::median(window), "ms");
    bench::print("launch_chart_ms", bench::median(chart), "ms");
    bench::print("launch_line_ms", bench::median(line), "ms");
    bench::print("launch_peak_mib", bench::median(pss), "MiB");
    bench::print("launch_peak_rss_sum_mib", bench::median(rss), "MiB");
    bench::printByKind("launch_peak_last", lastPeak);
    return 0;
}
