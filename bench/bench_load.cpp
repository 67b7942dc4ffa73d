// LoadTrack of the largest track into the main slot through the real main
// window (gauge, status bar, timers, the web view with the generated page on a
// local stand-in of the maps API): how long it takes, how often the window got
// to answer, and the longest time its event loop did not run (per load; the
// median and the worst of five loads); the same load when the track's preview
// picture is already there (no picture, no wait for the map to draw). A last
// run makes every repaint of the window 20 ms dearer, as a slow display does.
// Under xcb when DISPLAY is set, offscreen otherwise.
#include "BenchUtil.h"
#include "ChartPane.h"
#include "MapBench.h"
#include "MapKindSwitch.h"
#include "MapPane.h"
#include "THIDtestForm.h"
#include "TestSimulator.h"
#include "TrackFile.h"
#include "TrackFolders.h"
#include "TrackLoader.h"
#include "TileServer.h"
#include "WindowRig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Every repaint of the window costs `extraMs` more.
class SlowPaint : public QObject
{
public:
    explicit SlowPaint(QWidget *window) : m_window(window) {}
    int extraMs = 0;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (extraMs > 0 && o == m_window && e->type() == QEvent::UpdateRequest)
            QThread::msleep(extraMs);
        return false;
    }

private:
    QWidget *m_window;
};

struct Figures {
    bool online = false;
    int points = 0;
    double loadMs = 0, firstDrawnMs = 0, withPreviewMs = 0, slowMs = 0, gapMs = 0, worstGapMs = 0, peakMiB = 0,
           peakRssMiB = 0;
    int pumps = 0, slowPumps = 0;
    TrackLoader::Timings steps; // of the last of the first five loads
    bench::TreeMemory peak;
};

// Five first openings of the track (its preview picture taken), five later
// ones, three later ones with slow repaints; each until the map has drawn it.
Figures measure(HidLibrary &hid, const MapBench &setup, const QString &path, const QByteArray &settings)
{
    Figures f;
    WindowRig rig(hid);
    if (!rig.start({.folder = setup.dir.path(), .settings = settings, .size = QSize(1600, 1000),
                    .aboutText = QStringLiteral("bench")}))
        std::fprintf(stderr, "the window was not activated\n");
    THIDtestForm &form = *rig.form;
    // The map counts as online once the page has its (stand-in) API, or is up.
    f.online = QTest::qWaitFor([&] { return form.mapPane().IsOnline(); }, 15000);
    if (!f.online)
        std::fprintf(stderr, "the map did not get ready: measuring the load without it\n");
    SlowPaint slow(&form);
    form.installEventFilter(&slow);
    // Until the line is on the screen: the OpenStreetMap page has painted
    // its scripts; on the program's own page the maps API draws after them,
    // so until it has, and two frames more. (The pane's own wait would add
    // the half second that a preview picture gives the maps API.)
    auto *view = form.findChild<QWebEngineView *>(QStringLiteral("WebBrowser1"));
    const bool own = form.mapKinds().kind() == MapKind::Own;
    const auto untilDrawn = [&] {
        if (!own) {
            form.mapPane().waitUntilDrawn();
            return;
        }
        form.mapPane().flush();
        if (!QTest::qWaitFor([&] { return runJs(view, QStringLiteral("window.__standin.drawn")).toBool(); }, 15000))
            std::fprintf(stderr, "the maps API did not draw within 15 s\n");
        runJs(view, QStringLiteral("window.benchFrames=0;requestAnimationFrame(function(){"
                                   "requestAnimationFrame(function(){window.benchFrames=2;});});"));
        if (!QTest::qWaitFor([&] { return runJs(view, QStringLiteral("window.benchFrames")).toInt() == 2; }, 5000))
            std::fprintf(stderr, "no frame within 5 s\n");
    };

    qint64 maxGap = 0, last = 0;
    QElapsedTimer clock;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        maxGap = std::max(maxGap, now - last);
        last = now;
    });
    std::vector<double> gapsMs; // each load's longest gap, the preview's wait included
    // A first opening: until the map has drawn the track, and on until its
    // preview picture is written (taken after the drawing, while the window
    // answers).
    std::vector<double> drawnMs, previewMs;
    auto firstOpening = [&](std::vector<double> &drawn, std::vector<double> &pictured) {
        QFile::remove(previewPicture(path));
        clock.start();
        last = 0;
        maxGap = 0;
        tick.start();
        form.loader().LoadTrack(path, TrackSlot::Main);
        untilDrawn();
        drawn.push_back(clock.nsecsElapsed() / 1e6);
        if (!QTest::qWaitFor([&] { return !form.loader().previewPending(); }, 15000))
            std::fprintf(stderr, "the preview was not taken within 15 s\n");
        pictured.push_back(clock.nsecsElapsed() / 1e6);
        tick.stop();
        f.pumps = form.loader().pumps();
        gapsMs.push_back(maxGap / 1e6);
    };
    // A later opening: the picture is there, nothing follows the drawing.
    const auto reopening = [&] {
        form.loader().LoadTrack(path, TrackSlot::Main);
        untilDrawn();
    };
    {
        const bench::TreePeak peak;
        for (int i = 0; i < 5; ++i)
            firstOpening(drawnMs, previewMs);
        f.peak = peak.peak();
        f.peakMiB = f.peak.pssBytes / 1048576.0;
        f.peakRssMiB = f.peak.rssBytes / 1048576.0;
    }
    f.firstDrawnMs = bench::median(drawnMs);
    f.withPreviewMs = bench::median(previewMs);
    f.steps = form.loader().timings();
    f.gapMs = bench::median(gapsMs);
    f.worstGapMs = *std::max_element(gapsMs.begin(), gapsMs.end());
    f.loadMs = bench::medianMs(5, reopening);
    slow.extraMs = 20;
    f.slowMs = bench::medianMs(3, reopening);
    f.slowPumps = form.loader().pumps();
    f.points = form.chartPane().pointCount(TrackSlot::Main);
    rig.finish();
    return f;
}

void print(const char *map, const Figures &f)
{
    const auto name = [map](const char *figure) { return QByteArray(figure) + '_' + map; };
    std::printf("map_online_%s: %d\npoints_%s: %d\n", map, f.online, map, f.points);
    // until the map has drawn the track (its picture already there)
    bench::print(name("load_ms").constData(), f.loadMs, "ms");
    bench::print(name("load_ms_slow_paint").constData(), f.slowMs, "ms");
    // a first opening: until drawn, and until its picture is written too
    bench::print(name("first_load_drawn_ms").constData(), f.firstDrawnMs, "ms");
    bench::print(name("first_load_with_preview_ms").constData(), f.withPreviewMs, "ms");
    bench::print(name("pumps").constData(), f.pumps, "");
    bench::print(name("pumps_slow_paint").constData(), f.slowPumps, "");
    // The median over the loads of each load's longest gap, and the worst of them.
    bench::print(name("max_event_gap_ms").constData(), f.gapMs, "ms");
    bench::print(name("max_event_gap_worst_ms").constData(), f.worstGapMs, "ms");
    // proportional: a page the processes share counts once; resident: counted in each
    bench::print(name("load_peak_mib").constData(), f.peakMiB, "MiB");
    bench::print(name("load_peak_rss_sum_mib").constData(), f.peakRssMiB, "MiB");
    bench::printByKind(name("load_peak").constData(), f.peak);
    // where the last load's time went, each step from the load's start
    bench::print(name("step_read_ms").constData(), f.steps.read, "ms");
    bench::print(name("step_model_and_chart_ms").constData(), f.steps.model, "ms");
    bench::print(name("step_map_given_ms").constData(), f.steps.map, "ms");
    bench::print(name("step_shown_ms").constData(), f.steps.shown, "ms");
    bench::print(name("step_preview_ms").constData(), f.steps.preview, "ms");
}

} // namespace

int main(int argc, char **argv)
{
    MapBench setup(argc, argv);
    const QString path = setup.dir.filePath(QStringLiteral("21_10_14_08_30_00.trs"));
    writeTrackFile(path, bench::generateTrack(100000));
    // The emulator with no instrument attached: nothing to detect, no alias to ask.
    auto hid = loadSimulator();
    // The OpenStreetMap page on tiles from a loopback server, then the program's own page.
    TileServer tiles;
    const Figures osm = measure(*hid, setup, path, "[Main]\r\nMap=OSM\r\nMapTiles=" + tiles.addressTemplate().toLatin1() + "\r\n");
    const Figures own = measure(*hid, setup, path, "[Main]\r\nMap=Own\r\n");
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    print("osm", osm);
    print("own", own);
    bench::print("own_to_osm_ratio", own.loadMs / osm.loadMs, "x");
    return 0;
}
