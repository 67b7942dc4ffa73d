// Sending a whole track's points to the real map page (local stand-in of the
// maps API): joined into few page executions, against one execution a text.
#include "BenchUtil.h"
#include "MapBench.h"
#include "MapPage.h"
#include "MapStandIn.h"
#include "NumberFormat.h"
#include "OsmMapPane.h"
#include "ProgramFolder.h"
#include "YandexMap.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char **argv)
{
    MapBench setup(argc, argv);

    QWebEngineView view;
    view.resize(500, 500);
    QWidget offline;
    view.show();
    YandexMap map(&view, &offline, {}, [] { return true; });
    QElapsedTimer ready;
    ready.start();
    while (!map.IsOnline() && ready.elapsed() < 10000) { // the page's API arrived
        map.Timer1Timer();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (!map.IsOnline()) {
        std::fprintf(stderr, "the page did not get ready\n");
        return 1;
    }
    const int n = 99999;
    const auto pointsTo = [&](int count, bool joined) {
        map.ya_clear();
        map.flush();
        for (int i = 0; i < count; ++i) {
            map.ya_add_point(i, 53.9 + i * 1e-5, 27.55 + i * 1e-5);
            if (!joined)
                map.flush();
        }
        map.flush();
    };
    const double batched = bench::medianMs(3, [&] { pointsTo(n, true); });
    // One execution a text costs a round trip to the browser process each;
    // measured on 5,000 texts and scaled to the track.
    const int sample = 5000;
    const double singleSample = bench::medianMs(1, [&] { pointsTo(sample, false); });
    const double single = singleSample * n / sample;
    bench::print("batched_ms", batched, "ms");
    bench::print("single_ms", single, "ms");
    bench::print("single_ms_per_text", singleSample / sample, "ms");
    bench::print("ratio", batched / single, "x");

    // The same track on the OpenStreetMap page (no tile server: plain
    // background), until the page has drawn it: sent whole, one array.
    QWebEngineView osmView;
    osmView.resize(500, 500);
    osmView.show();
    OsmMapPane osm(&osmView, &offline, {}, {setup.dir.filePath(QStringLiteral("Tiles")),
                                            QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"), "Travik/2.00"});
    QElapsedTimer waited;
    waited.start();
    while (!osm.IsOnline() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!osm.IsOnline()) {
        std::fprintf(stderr, "the OpenStreetMap page did not get ready\n");
        return 1;
    }
    const auto drawn = [&] {
        // two frames after the page ran the last script: the canvas is on screen
        runJs(&osmView, QStringLiteral("travikFrames = 0; (function f(){ if (++travikFrames < 3) requestAnimationFrame(f); })(); 0"));
        while (runJs(&osmView, QStringLiteral("travikFrames")).toInt() < 3)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    };
    int round = 0;
    const double osmDraw = bench::medianMs(3, [&] {
        osm.ya_clear();
        const double shift = 1e-3 * ++round; // another track each time
        for (int i = 0; i < n; ++i)
            osm.ya_add_point(i, 53.9 + shift + i * 1e-5, 27.55 + i * 1e-5);
        osm.ya_mark_undefined();
        osm.ya_pan();
        drawn();
    });
    const int drawnPoints = runJs(&osmView, QStringLiteral("tracks[0].pts.length / 2")).toInt();
    bench::print("osm_draw_ms", osmDraw, "ms");
    bench::print("osm_points_drawn", drawnPoints, "points");
    bench::print("osm_ratio_to_batched_page", osmDraw / batched, "x");
    return 0;
}
