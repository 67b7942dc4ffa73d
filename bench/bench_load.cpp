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
#include "MapPane.h"
#include "THIDtestForm.h"
#include "TestSimulator.h"
#include "TrackFile.h"
#include "TrackFolders.h"
#include "TrackLoader.h"
#include "WindowRig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <QThread>
#include <QTimer>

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

} // namespace

int main(int argc, char **argv)
{
    MapBench setup(argc, argv);
    const QString path = setup.dir.filePath(QStringLiteral("21_10_14_08_30_00.trs"));
    writeTrackFile(path, bench::generateTrack(100000));

    // The emulator with no instrument attached: nothing to detect, no alias to ask.
    auto hid = loadSimulator();
    WindowRig rig(*hid);
    if (!rig.start({.folder = setup.dir.path(), .size = QSize(1600, 1000), .aboutText = QStringLiteral("bench")}))
        std::fprintf(stderr, "the window was not activated\n");
    THIDtestForm &form = *rig.form;
    // The map counts as online once the page has its (stand-in) API.
    const bool online = QTest::qWaitFor([&] { return form.mapPane().IsOnline(); }, 15000);
    if (!online)
        std::fprintf(stderr, "the map did not get ready: measuring the load without it\n");
    SlowPaint slow(&form);
    form.installEventFilter(&slow);

    qint64 maxGap = 0, last = 0;
    QElapsedTimer clock;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        maxGap = std::max(maxGap, now - last);
        last = now;
    });
    int pumps = 0;
    std::vector<double> gapsMs; // each load's longest gap
    auto load = [&] {
        QFile::remove(previewPicture(path)); // each run takes its picture
        clock.start();
        last = 0;
        maxGap = 0;
        tick.start();
        form.loader().LoadTrack(path, TrackSlot::Main);
        tick.stop();
        pumps = form.loader().pumps();
        gapsMs.push_back(maxGap / 1e6);
    };
    const double loadMs = bench::medianMs(5, load);
    // the gaps of these five loads, before the slow ones add theirs
    const double gapMs = bench::median(gapsMs);
    const double worstGapMs = *std::max_element(gapsMs.begin(), gapsMs.end());
    const int fastPumps = pumps;
    // The last run left its picture: a load that finds one takes none, and so
    // does not wait for the map to draw either.
    const double keptMs = bench::medianMs(3, [&] { form.loader().LoadTrack(path, TrackSlot::Main); });
    slow.extraMs = 20;
    const double slowMs = bench::medianMs(3, load);

    std::printf("platform: %s\nmap_online: %d\npoints: %d\n", qPrintable(QGuiApplication::platformName()), online,
                form.chartPane().pointCount(TrackSlot::Main));
    bench::print("load_ms", loadMs, "ms");
    bench::print("load_ms_slow_paint", slowMs, "ms");
    bench::print("load_ms_preview_kept", keptMs, "ms");
    bench::print("ratio_preview_kept", keptMs / loadMs, "x");
    bench::print("pumps", fastPumps, "");
    bench::print("pumps_slow_paint", pumps, "");
    // The median over the loads of each load's longest gap, and the worst of them.
    bench::print("max_event_gap_ms", gapMs, "ms");
    bench::print("max_event_gap_worst_ms", worstGapMs, "ms");
    return 0;
}
