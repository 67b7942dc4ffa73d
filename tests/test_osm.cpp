/*
 * Tests the OpenStreetMap side of the program with Qt Test. It covers the tile cache's addresses
 * and freshness rules, and how the cache copes with unreachable, slow and hostile servers and with
 * odd files on disk. It then covers the map pane in a real web view and the whole window's
 * switching between map kinds. Pane tests build an OsmRig, either over a local TileServer or over
 * an address where nothing answers, load a track with load(), and read the page back with runJs or
 * a saved picture. Window tests write Travik.ini and track files into a temporary folder, start a
 * WindowRig and script the dialog answers.
 */
#include "ChartPane.h"
#include "ConnectionTest.h"
#include "JpegCodec.h"
#include "LineChart.h"
#include "MapFileMaker.h"
#include "MapKindSwitch.h"
#include "MapReadiness.h"
#include "MapScripts.h"
#include "MapStandIn.h"
#include "NumberFormat.h"
#include "OfflineMapCommands.h"
#include "OsmMapPane.h"
#include "PaneRig.h"
#include "ProgramFolder.h"
#include "ScriptedDialogs.h"
#include "TForm2.h"
#include "TForm3.h"
#include "THIDtestForm.h"
#include "HostileJpeg.h"
#include "TestFiles.h"
#include "TrackSet.h"
#include "TestSimulator.h"
#include "TileCache.h"
#include "TileSchemeHandler.h"
#include "TileServer.h"
#include "TrackLoader.h"
#include "TrackText.h"
#include "TravikApplication.h"
#include "WindowRig.h"
#include "YandexMap.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtTest>

#include <cmath>
#include <memory>

#include <sys/stat.h>

namespace {

// Set by main before qExec and handed to every WindowRig the tests start.
HidLibrary *g_hid = nullptr;
MapStandIn *g_standIn = nullptr;

TrackPoint pointAt(int i)
{
    TrackPoint p{};
    p.Lat = 53.9 + i * 0.0002;
    p.Lng = 27.55 + i * 0.0003;
    p.Glub = 1 + i * 0.1;
    p.Tok = 100 + i;
    return p;
}

// How many pixels of the picture are near the colour.
int pixelsLike(const QImage &img, const QColor &c, int tolerance = 40)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            // Closeness is the sum of the absolute RGB differences, and it must be strictly below
            // the tolerance. With tolerance 120 and colour (0,0,255), a pixel (30,30,200) counts
            // at 30+30+55 = 115, while (40,40,200) at 135 does not. Every pixel is visited, so the
            // cost grows with the picture's area.
            if (std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) < tolerance)
                ++n;
        }
    return n;
}

// An OpenStreetMap pane with a chart to select on.
struct OsmRig : PaneRig {
    // The pane is built into the rig's view and offline panel with the rig's map hooks, so
    // selections and status text reach rig.chart and rig.status. Tiles are kept under folder/Tiles
    // and fetched from the tiles template with the user agent the tests later compare.
    explicit OsmRig(const QString &folder, const QString &tiles, MapHabits habits = {})
        : PaneRig(true), tilesFolder(folder + QStringLiteral("/Tiles"))
    {
        map = std::make_unique<OsmMapPane>(view, offline, mapHooks(),
                                           OsmMapPane::Tiles{tilesFolder, tiles, "Travik/2.00"}, habits);
        show(*map);
    }

    void load(int n)
    {
        // load() goes on only once the pane reports itself online, waiting up to ten seconds, so
        // the drawing calls below run against a page that is up.
        QTRY_VERIFY_WITH_TIMEOUT(map->IsOnline(), 10000);
        map->Timer1Timer();
        std::vector<TrackPoint> points;
        // Each point is added both to the page, by index, and to the local vector, so the page and
        // the rig's track set end up holding the same n points.
        map->ya_clear();
        for (int i = 0; i < n; ++i) {
            points.push_back(pointAt(i));
            map->ya_add_point(i, points.back().Lat, points.back().Lng);
        }
        // The track set gets the points after the page does. endTrack then closes the track on the
        // pane, and the mark is reset before ya_pan fits the view to the track.
        setTrack(TrackSlot::Main, points);
        pane->endTrack();
        map->ya_mark_undefined();
        map->ya_pan();
    }

    // Saves the map through the pane's own picture path into dir and reads the file back with the
    // JPEG codec, so tests see what a saved picture holds rather than a screen grab.
    QImage picture(const QTemporaryDir &dir, const char *name)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        map->SaveMapPicture(path);
        return jpeg::load(path);
    }

    // Absolute folder the cache writes tiles into; tests read kept tiles and check for emptiness
    // through it.
    QString tilesFolder;
    std::unique_ptr<OsmMapPane> map;
};

// Writes a track file whose coordinates come from pointAt, written with decimal commas, with a
// fixed Glub of 1,5 and Tok of 120 on CRLF lines.
void writeTrack(const QString &path, int points)
{
    writeFile(path, trackText(points + 1, points + 1, [](int i) -> QByteArray {
                  const TrackPoint p = pointAt(i);
                  return "Lat=" + commaNumber(p.Lat) + "\r\nLng=" + commaNumber(p.Lng) + "\r\nGlub=1,5\r\nTok=120\r\n";
              }));
}

// A full main window started in folder at 1100×700 with the shared HID library. finish() runs when
// the object goes out of scope, and dialogs holds the scripted answers and collects the messages
// the tests check.
struct Window : WindowRig {
    explicit Window(const QString &folder) : WindowRig(*g_hid)
    {
        QVERIFY(start({.folder = folder, .size = QSize(1100, 700)}));
    }
    ~Window() { finish(); }

    ScriptedDialogs dialogs;
};

} // namespace

class TestOsm : public QObject
{
    Q_OBJECT

private slots:
    // Every test runs with a comma as the decimal separator. The expected status strings, legends
    // and track files rely on it, for example Ш.53,9026.
    void init() { numfmt::setDecimalSeparator(','); }
    void tileAddresses_data();
    void tileAddresses();
    void freshness_data();
    void freshness();
    void unreachableServer();
    void hostileTileServer_data();
    void hostileTileServer();
    void slowTilesHoldNoPlace();
    void tilesFolderWithoutFiles_data();
    void tilesFolderWithoutFiles();
    void tilesThroughTheCache();
    void noTilesAnywhere();
    void pageReachesNothingButTiles();
    void lineColouredByDepth();
    void pointsWhereTheMapPutsThem();
    void kindFromTheMenuKeptAndDrawn();
    void pageWithoutItsApiInTheWindow();
    void offlinePanelOffersOsm_data();
    void offlinePanelOffersOsm();
    void mapFileFromTheMenu();
    void trackAtStartDrawnAndPictured();
    void timerWaitsForALoadWithoutAWord();
    void pointerInTheStatusLine_data();
    void pointerInTheStatusLine();
    void habitsOfEachProgram_data();
    void habitsOfEachProgram();
};

void TestOsm::tileAddresses_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("file"); // "<none>" when refused
    // A tile z/x/y maps to <folder>/z/x/y.png. For this row the web address is the OpenStreetMap
    // base plus 14/9398/5203.png, which the test takes as file.mid(3) after the /T/ prefix.
    QTest::newRow("tile") << "/14/9398/5203.png" << "/T/14/9398/5203.png";
    QTest::newRow("without the first slash") << "0/0/0.png" << "/T/0/0/0.png";
    // At zoom 2 there are 2² = 4 columns, numbered 0 to 3, so x = 4 is refused. Zoom is capped at
    // 19.
    QTest::newRow("x beyond the zoom") << "/2/4/0.png" << "<none>";
    QTest::newRow("zoom beyond 19") << "/20/0/0.png" << "<none>";
    // Also refused: a path that climbs out of the folder, a negative index, and any extension
    // other than .png.
    QTest::newRow("a way out of the folder") << "/1/../../x.png" << "<none>";
    QTest::newRow("negative") << "/3/-1/0.png" << "<none>";
    QTest::newRow("another file") << "/3/1/1.jpg" << "<none>";
}

void TestOsm::tileAddresses()
{
    QFETCH(QString, path);
    QFETCH(QString, file);
    // With an empty address template, address() is expected to give the OpenStreetMap tile
    // address.
    TileCache cache(QStringLiteral("/T"), QString(), "Travik/2.00");
    const auto tile = TileCache::parsePath(path);
    QCOMPARE(tile ? cache.filePath(*tile) : QStringLiteral("<none>"), file);
    if (tile)
        QCOMPARE(cache.address(*tile), QStringLiteral("https://tile.openstreetmap.org/") + file.mid(3));
}

void TestOsm::freshness_data()
{
    QTest::addColumn<QByteArray>("cacheControl");
    QTest::addColumn<QByteArray>("expires");
    QTest::addColumn<qint64>("seconds"); // fresh for, from now
    QTest::newRow("max-age") << QByteArray("public, max-age=86400") << QByteArray() << qint64(86400);
    QTest::newRow("max-age wins over Expires") << QByteArray("max-age=60") << QByteArray("Sat, 12 Dec 2026 20:00:00 GMT") << qint64(60);
    QTest::newRow("Expires") << QByteArray() << QByteArray("Sat, 12 Dec 2026 13:00:00 GMT") << qint64(3600);
    QTest::newRow("no-cache") << QByteArray("no-cache") << QByteArray() << qint64(0);
    QTest::newRow("unreadable Expires") << QByteArray() << QByteArray("soon") << qint64(0);
    QTest::newRow("nothing: a week") << QByteArray() << QByteArray() << qint64(7 * 86400);
}

void TestOsm::freshness()
{
    QFETCH(QByteArray, cacheControl);
    QFETCH(QByteArray, expires);
    QFETCH(qint64, seconds);
    // A fixed noon UTC clock makes the rows exact. An Expires of 13:00 GMT gives 3600 seconds,
    // while max-age=60 beats an Expires of 20:00 that alone would give 28800. No headers at all
    // means a week, 7 × 86400 = 604800, and no-cache or an unreadable date means stale at once.
    const QDateTime now(QDate(2026, 12, 12), QTime(12, 0), Qt::UTC);
    QCOMPARE(now.secsTo(TileCache::freshUntil(cacheControl, expires, now)), seconds);
}

void TestOsm::unreachableServer()
{
    QTemporaryDir dir;
    // Nothing answers at this address, so the first get must fail at the network and fall back to
    // the stale copy written below.
    TileCache cache(dir.path(), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"), "Travik/2.00");
    // a stale tile on disk is still shown
    const QByteArray old = TileServer().png;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("5/1/2.png")), old));
    // The outer optional records that the callback ran; the inner one records whether it carried a
    // picture.
    std::optional<std::optional<TileCache::Picture>> first;
    cache.get({5, 1, 2}, [&](std::optional<TileCache::Picture> p) { first = p; });
    QTRY_VERIFY_WITH_TIMEOUT(first.has_value(), 20000);
    QVERIFY(first->has_value());
    QCOMPARE((*first)->bytes, old);
    QCOMPARE((*first)->type, QByteArray("image/png"));
    // out of reach: the next tiles are answered at once from the disk, without asking
    bool answered = false;
    std::optional<TileCache::Picture> second;
    cache.get({5, 1, 3}, [&](std::optional<TileCache::Picture> p) {
        answered = true;
        second = p;
    });
    // Checked right after get, with no waiting: once the server is known to be out of reach, the
    // callback runs inside get itself. With no file on disk for 5/1/3, it carries no picture.
    QVERIFY(answered);
    QVERIFY(!second);
}

namespace {

// The answer to one tile, waited for (each test's server gives one quickly
// or the cache gives up at its deadline).
std::optional<TileCache::Picture> fetched(TileCache &cache, const TileCache::Tile &t)
{
    std::optional<std::optional<TileCache::Picture>> got;
    cache.get(t, [&](std::optional<TileCache::Picture> p) { got = p; });
    // If no answer comes within 30 seconds, qFatal aborts the whole run rather than returning an
    // empty optional that would pass for a refusal.
    if (!QTest::qWaitFor([&] { return got.has_value(); }, 30000))
        qFatal("no answer for a tile");
    return *got;
}

QByteArray pngOf(const QSize &size)
{
    // A plain white picture of the given size, encoded as PNG in memory. At 2000×2000 it is a
    // valid image that the cache must still refuse to keep.
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

} // namespace

void TestOsm::hostileTileServer_data()
{
    // The body kind is stored as an int and cast back to TileServer::Body in the test.
    QTest::addColumn<int>("body"); // TileServer::Body
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("type"); // empty: neither served nor kept
    using B = TileServer::Body;
    QTest::newRow("PNG") << int(B::Png) << QByteArray() << QByteArray("image/png");
    QTest::newRow("JPEG under a .png address") << int(B::Jpeg) << QByteArray() << QByteArray("image/jpeg");
    QTest::newRow("a page, not a picture") << int(B::Bytes) << QByteArray("<html>quota exceeded</html>") << QByteArray();
    // The count of 16 is passed so the embedded zero bytes stay in the array; built from a bare C
    // string, it would stop at the first of them.
    QTest::newRow("PNG signature, then nothing") << int(B::Bytes) << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
                                                 << QByteArray();
    QTest::newRow("a PNG of 2000 pixels a side") << int(B::Bytes) << pngOf(QSize(2000, 2000)) << QByteArray();
    QTest::newRow("JPEG of 2000 scans") << int(B::Bytes) << jpegWithScans(QSize(256, 256), 2000) << QByteArray();
    QTest::newRow("100 MB announced") << int(B::Huge) << QByteArray() << QByteArray();
    QTest::newRow("a body without end") << int(B::Endless) << QByteArray() << QByteArray();
}

void TestOsm::hostileTileServer()
{
    QFETCH(int, body);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, type);
    QTemporaryDir dir;
    TileServer server;
    // Only this path is given a special body. The test asks only that the second tile, 3/2/2,
    // comes back with some picture.
    server.serve(QStringLiteral("/3/2/1.png"), TileServer::Body(body), bytes);
    TileCache cache(dir.path(), server.addressTemplate(), "Travik/2.00");
    const auto picture = fetched(cache, {3, 2, 1});
    // A picture comes back exactly when the row expects a type, and then the same bytes lie on
    // disk. A refused body leaves no file.
    QCOMPARE(picture ? picture->type : QByteArray(), type);
    QCOMPARE(QFileInfo::exists(cache.filePath({3, 2, 1})), !type.isEmpty());
    if (picture)
        QCOMPARE(readAll(cache.filePath({3, 2, 1})), picture->bytes);
    // a server that sent too much or nonsense is still asked for the next tile
    const auto next = fetched(cache, {3, 2, 2});
    QVERIFY(next.has_value());
    // Exactly two requests reached the server: one per tile. So a bad body causes no retry, and it
    // does not stop the cache asking for the next tile.
    QCOMPARE(server.paths.size(), 2);
}

void TestOsm::slowTilesHoldNoPlace()
{
    QTemporaryDir dir;
    TileServer server;
    // both places taken by tiles that come a byte at a time
    server.serve(QStringLiteral("/4/0/0.png"), TileServer::Body::Trickle);
    server.serve(QStringLiteral("/4/0/1.png"), TileServer::Body::Trickle);
    TileCache cache(dir.path(), server.addressTemplate(), "Travik/2.00");
    // Each request gets one second. The test relies on the cache running at most two fetches at
    // once, so the third tile can start only after the deadline frees a place.
    cache.setDeadlineMs(1000);
    QList<std::optional<std::optional<TileCache::Picture>>> got(3);
    const QList<TileCache::Tile> tiles{{4, 0, 0}, {4, 0, 1}, {4, 1, 0}};
    for (int i = 0; i < tiles.size(); ++i)
        cache.get(tiles[i], [&got, i](std::optional<TileCache::Picture> p) { got[i] = p; });
    // the deadline gives both up and frees their places: the third tile comes
    QTRY_VERIFY_WITH_TIMEOUT(got[2].has_value(), 20000);
    QVERIFY(got[2]->has_value());
    // Tiles given up at the deadline are answered with no picture, and nothing is written for
    // them.
    QVERIFY(got[0].has_value() && !got[0]->has_value());
    QVERIFY(got[1].has_value() && !got[1]->has_value());
    QVERIFY(!QFileInfo::exists(cache.filePath(tiles[0])));
    // a slow server is not an absent one: the next tile is asked for
    QVERIFY(fetched(cache, {4, 1, 1}).has_value());
    QVERIFY(server.paths.contains(QStringLiteral("/4/1/1.png")));
}

void TestOsm::tilesFolderWithoutFiles_data()
{
    QTest::addColumn<QString>("name"); // what is not a regular file: "tile" or "meta"
    QTest::addColumn<bool>("fifo");    // else a link to /dev/zero
    QTest::newRow("FIFO as a tile") << "tile" << true;
    QTest::newRow("FIFO as a tile's headers") << "meta" << true;
    QTest::newRow("link to /dev/zero as a tile") << "tile" << false;
    QTest::newRow("link to /dev/zero as a tile's headers") << "meta" << false;
}

void TestOsm::tilesFolderWithoutFiles()
{
    QFETCH(QString, name);
    QFETCH(bool, fifo);
    QTemporaryDir dir;
    TileCache cache(dir.path(), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"), "Travik/2.00");
    const TileCache::Tile t{6, 3, 4};
    // A tile's headers live beside it with a .meta suffix. One of the two paths is replaced by a
    // FIFO or a link to /dev/zero: a plain read of the first would block, and a read of the second
    // would never end.
    const QString tile = cache.filePath(t), meta = tile + QStringLiteral(".meta");
    const QByteArray png = TileServer().png;
    QVERIFY(QDir().mkpath(QFileInfo(tile).path()));
    // In the headers case a good tile is written first, so the test can check that it is still
    // served.
    if (name == QLatin1String("meta"))
        QVERIFY(writeFile(tile, png));
    const QString odd = name == QLatin1String("tile") ? tile : meta;
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(odd).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), odd));
    // answered without blocking or filling memory; the picture beside odd headers is still shown
    const auto picture = fetched(cache, t);
    // With an odd tile nothing comes back, since nothing answers at the address either. With odd
    // headers the stored PNG comes back byte for byte.
    QCOMPARE(picture ? picture->bytes : QByteArray(), name == QLatin1String("meta") ? png : QByteArray());
}

void TestOsm::tilesThroughTheCache()
{
    QTemporaryDir dir;
    // Held by a unique_ptr so it can be destroyed midway; the second rig then has only the disk to
    // draw from.
    auto server = std::make_unique<TileServer>();
    QVERIFY(server->isListening());
    {
        OsmRig rig(dir.path(), server->addressTemplate());
        rig.load(25);
        QVERIFY(!rig.offline->isVisible()); // never covered by the offline panel
        const QImage img = rig.picture(dir, "a.jpg");
        // Setting TRAVIK_RENDER_DIR keeps a copy of the picture for inspection by hand.
        if (!qEnvironmentVariableIsEmpty("TRAVIK_RENDER_DIR"))
            img.save(qEnvironmentVariable("TRAVIK_RENDER_DIR") + "/osm.png");
        QCOMPARE(img.size(), rig.view->size());
        // Both checks count pixels: the tile colour must cover more than 10000 pixels, and
        // near-blue track pixels must number over 200 at a wide tolerance of 120.
        QVERIFY2(pixelsLike(img, TileServer::kTileColour) > 10000, "the tiles are in the picture");
        QVERIFY2(pixelsLike(img, QColor(0, 0, 255), 120) > 200, "the track is in the picture");

        // only the track's area was asked for, by name, each tile once, and kept on disk
        QVERIFY(!server->paths.isEmpty());
        // At most 30 tiles for a 25-point track, no path asked twice, and exactly one user agent
        // per request, each equal to the one given to the rig.
        QVERIFY(server->paths.size() <= 30);
        QCOMPARE(server->paths.removeDuplicates(), 0);
        for (const QString &ua : server->userAgents)
            QCOMPARE(ua, QStringLiteral("Travik/2.00"));
        QCOMPARE(server->userAgents.size(), server->paths.size());
        // The zoom is read from the last requested path, /z/x/y.png. The tile under point 12 (Lat
        // 53.9024, Lng 27.5536) is then computed with the Web Mercator tile formula, x =
        // floor((lng + 180) / 360 · 2^z), with y taken from the Mercator ordinate of the latitude.
        const int z = server->paths.last().section('/', 1, 1).toInt(); // the zoom fitted to the track
        const double n = std::pow(2.0, z);
        const TrackPoint &p = rig.tracks.main().point(12);
        const int x = int((p.Lng + 180.0) / 360.0 * n);
        const double lat = p.Lat * M_PI / 180.0;
        const int y = int((1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / M_PI) / 2.0 * n);
        const QString middle = QStringLiteral("/%1/%2/%3.png").arg(z).arg(x).arg(y);
        QVERIFY2(server->paths.contains(middle), qPrintable(server->paths.join(' ')));
        // The tile is stored under the same z/x/y path below the tiles folder and holds exactly
        // the server's bytes.
        QFile kept(rig.tilesFolder + middle);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), server->png);

        // a click on point 13 selects it on the chart, numbered from 0 as on the generated page
        runJs(rig.view, "(function(){var c=map.latLngToContainerPoint([tracks[0].pts[26],tracks[0].pts[27]]);"
                        "var r=document.getElementById('map').getBoundingClientRect();"
                        "map.getContainer().dispatchEvent(new MouseEvent('click',{clientX:r.left+c.x+2,"
                        "clientY:r.top+c.y+1,bubbles:true}));})()");
        // pts holds latitude and longitude in turn, so pts[26] and pts[27] are point 13; the click
        // lands a pixel or two off it. The status shows 53,9 + 13 × 0,0002 = 53,9026 and 27,55 +
        // 13 × 0,0003 = 27,5539.
        QTRY_COMPARE(rig.chart->markerSize(ChartPane::tok, 13), 10);
        QVERIFY2(rig.status.startsWith(u" Точка №13 Ш.53,9026 Д.27,5539"_qs), qPrintable(rig.status));
        QCOMPARE(rig.chart->page(), 2);

        // a compared point is named "1-" and its index
        std::vector<TrackPoint> compared;
        // A second track of ten points, each shifted 0.0005 north, is drawn into slot 1 of the
        // page. There pts[14] and pts[15] are its point 7.
        rig.map->ya_clear1();
        for (int i = 0; i < 10; ++i) {
            TrackPoint p = pointAt(i);
            p.Lat += 0.0005;
            compared.push_back(p);
            rig.map->ya_add_point1(i, p.Lat, p.Lng);
        }
        rig.setTrack(TrackSlot::Compared, compared);
        rig.map->ya_pan1();
        runJs(rig.view, "(function(){var c=map.latLngToContainerPoint([tracks[1].pts[14],tracks[1].pts[15]]);"
                        "var r=document.getElementById('map').getBoundingClientRect();"
                        "map.getContainer().dispatchEvent(new MouseEvent('click',{clientX:r.left+c.x,"
                        "clientY:r.top+c.y,bubbles:true}));})()");
        // Selecting on the compared track marks its series at point 7 and shrinks the earlier
        // marker at main point 13 back to 5.
        QTRY_COMPARE(rig.chart->markerSize(ChartPane::tok_sr, 7), 10);
        QCOMPARE(rig.chart->markerSize(ChartPane::tok, 13), 5);
        QVERIFY2(rig.status.startsWith(u" Точка №7 "_qs), qPrintable(rig.status));
    }
    // the server is gone: the same view again from the disk
    const int asked = server->paths.size();
    server.reset();
    OsmRig again(dir.path(), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
    again.load(25);
    const QImage img = again.picture(dir, "b.jpg");
    QVERIFY2(pixelsLike(img, TileServer::kTileColour) > 10000, "the cached tiles are in the picture");
    QVERIFY(pixelsLike(img, QColor(0, 0, 255), 120) > 200);
    QCOMPARE(asked > 0, true);
}

void TestOsm::noTilesAnywhere()
{
    QTemporaryDir dir;
    // nothing listens there: plain background, and the track, the selection and the scale still work
    OsmRig rig(dir.path(), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
    rig.load(30);
    // With point 4 marked, several things must hold. The saved picture must show the blue track
    // and the red mark, and the page must keep its scale bar and attribution. No tile file may be
    // written, and the failed fetches must leave the status empty.
    rig.map->ya_mark({TrackSlot::Main, 4}, rig.tracks.main().point(4).Lat, rig.tracks.main().point(4).Lng);
    const QImage img = rig.picture(dir, "c.jpg");
    QVERIFY(pixelsLike(img, QColor(0, 0, 255), 120) > 200);
    QVERIFY(pixelsLike(img, QColor(255, 0, 0), 120) > 20); // the selection mark
    QVERIFY(runJs(rig.view, "document.querySelector('.leaflet-control-scale-line') !== null").toBool());
    QVERIFY(runJs(rig.view, "document.querySelector('.leaflet-control-attribution').textContent")
                .toString()
                .contains(u"© OpenStreetMap contributors"_qs));
    QVERIFY(!QFileInfo::exists(rig.tilesFolder) || QDir(rig.tilesFolder).isEmpty());
    QVERIFY(rig.status.isEmpty()); // no tile is no failure
}

namespace {

// Starts each way a page's script could read a file or reach a server; each
// ends in probe[name] = "read" or "refused".
const char kProbes[] = R"JS(
window.probe = {};
function viaFetch(name, url) {
  probe[name] = 'pending';
  fetch(url).then(function (r) { return r.text(); })
            .then(function () { probe[name] = 'read'; }, function () { probe[name] = 'refused'; });
}
function viaXhr(name, url) {
  probe[name] = 'pending';
  var x = new XMLHttpRequest();
  x.onload = function () { probe[name] = 'read'; };
  x.onerror = function () { probe[name] = 'refused'; };
  try { x.open('GET', url); x.send(); } catch (e) { probe[name] = 'refused'; }
}
function viaImage(name, url) {
  probe[name] = 'pending';
  var i = new Image();
  i.onload = function () { probe[name] = 'read'; };
  i.onerror = function () { probe[name] = 'refused'; };
  i.src = url;
}
viaFetch('file', 'file:///etc/passwd');
viaXhr('file by request', 'file:///etc/passwd');
viaImage('file picture', 'file:///usr/share/javascript/leaflet/images/layers.png');
viaFetch('server', 'http://127.0.0.1:PORT/7/1/1.png');
viaXhr('server by request', 'http://127.0.0.1:PORT/7/1/2.png');
viaImage('server picture', 'http://127.0.0.1:PORT/7/1/3.png');
viaImage('tile', 'travik-tile:/7/1/4.png');
0
)JS";

} // namespace

void TestOsm::pageReachesNothingButTiles()
{
    QTemporaryDir dir;
    TileServer server;
    // Six probes must end refused; the tile probe through the travik-tile scheme is the only one
    // allowed to read.
    const QStringList refused{"file", "file by request", "file picture", "server", "server by request", "server picture"};
    // PORT in the script is replaced with the live server's port, so the direct probes aim at a
    // server that would answer them.
    const QString probes = QString::fromLatin1(kProbes).replace(QLatin1String("PORT"), QString::number(server.serverPort()));
    // A set of probes is settled once none of the named entries is still pending; both read and
    // refused count as settled.
    auto settled = [](const QVariantMap &probe, const QStringList &names) {
        for (const QString &n : names)
            if (probe.value(n).toString() == QLatin1String("pending"))
                return false;
        return true;
    };
    {
        // the page itself: its policy, its settings and its profile
        OsmRig rig(dir.path(), server.addressTemplate());
        rig.load(10);
        runJs(rig.view, probes);
        QVariantMap probe;
        // probe is reassigned on every retry, so the loop below checks the map read last.
        QTRY_VERIFY_WITH_TIMEOUT(settled(probe = runJs(rig.view, "probe").toMap(), refused + QStringList{"tile"}), 10000);
        for (const QString &n : refused)
            QVERIFY2(probe.value(n) == QLatin1String("refused"), qPrintable(n + ": " + probe.value(n).toString()));
        QCOMPARE(probe.value("tile").toString(), QStringLiteral("read")); // through the cache
        QVERIFY(server.paths.contains(QStringLiteral("/7/1/4.png")));
    }
    {
        // the profile's refusal alone, for a page of the scheme without a policy
        QWebEngineProfile profile;
        QWebEnginePage page(&profile);
        TileSchemeHandler::confine(&profile, page.settings());
        bool loaded = false;
        QObject::connect(&page, &QWebEnginePage::loadFinished, [&] { loaded = true; });
        page.setHtml(QStringLiteral("<html><body>bare</body></html>"), QUrl(QStringLiteral("travik-tile:/leaflet/")));
        QTRY_VERIFY_WITH_TIMEOUT(loaded, 10000);
        QVariantMap probe;
        // Waits up to ten seconds for the script's result and gives an empty QVariant on time-out.
        auto ask = [&page](const QString &script) {
            QVariant value;
            bool done = false;
            page.runJavaScript(script, [&](const QVariant &v) {
                value = v;
                done = true;
            });
            if (!QTest::qWaitFor([&] { return done; }, 10000))
                return QVariant();
            return value;
        };
        ask(probes);
        // On this page only the six refusals are waited for; the tile probe's outcome is not
        // checked.
        QTRY_VERIFY_WITH_TIMEOUT(settled(probe = ask(QStringLiteral("probe")).toMap(), refused), 10000);
        for (const QString &n : refused)
            QVERIFY2(probe.value(n) == QLatin1String("refused"), qPrintable(n + ": " + probe.value(n).toString()));
    }
    // Under /7/1/ only the tile fetched through the cache may have reached the server. A request
    // for 7/1/1, 7/1/2 or 7/1/3 would mean a direct request got through.
    for (const QString &p : server.paths)
        QVERIFY2(!p.startsWith(QLatin1String("/7/1/")) || p == QLatin1String("/7/1/4.png"), qPrintable(p));
}

void TestOsm::lineColouredByDepth()
{
    QTemporaryDir dir;
    OsmRig rig(dir.path(), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.map->IsOnline(), 10000);
    // depths 1,0 1,1 … 1,9: with a minimum of 1,25 three red, two amber, five blue
    TrackPoints points;
    for (int i = 0; i < 10; ++i)
        points.push_back(pointAt(i));
    // A Lat and Lng of 0 make point 4 a point without a fix.
    points[4].Lat = points[4].Lng = 0; // no fix: left out of the line
    const LoadedTrack track(std::move(points), QString(), QString());
    // Each layer of the line becomes colour:length, so a run's length counts its points, shared
    // ends included.
    const auto runs = [&] {
        return runJs(rig.view, "(function(){var out=[];if(!tracks[0].line)return '';tracks[0].line.eachLayer(function(l){"
                               "out.push(l.options.color+':'+l.getLatLngs().length);});return out.join(' ');})()")
            .toString();
    };
    const auto legend = [&] {
        return runJs(rig.view, "(function(){var b=document.querySelector('.travik-legend');return b?b.innerText:'';})()")
            .toString();
    };
    rig.map->setTrack(TrackSlot::Main, track);
    rig.map->ya_pan(); // fitted: points a few pixels apart, none dropped as too close
    QTRY_COMPARE(runs(), QStringLiteral("#0000FF:9")); // no minimum: one blue line
    QCOMPARE(legend(), QString());
    rig.map->setMinCover(1.25);
    // each run starts where the one before ends; the point without a fix belongs to none
    QTRY_COMPARE(runs(), QStringLiteral("#FF0000:4 #FFA000:2 #0000FF:5"));
    const QString text = legend();
    // The legend rows are compared as text, using the comma separator set in init.
    for (const QString &row : {u"мельче 1,25 м"_qs, u"1,25 – 1,45 м"_qs, u"1,45 м и глубже"_qs})
        QVERIFY2(text.contains(row), qPrintable(text));
    // Clearing the minimum goes back to one blue run of nine points and removes the legend.
    rig.map->setMinCover(std::nullopt);
    QTRY_COMPARE(runs(), QStringLiteral("#0000FF:9"));
    QTRY_COMPARE(legend(), QString());
}

// The page projects a track once and scales it per zoom; each point must
// land where the map's own projection puts it (where its line runs), at every
// zoom, far north and south too; a point without a fix is nowhere. The line
// and the points of a track set without a fit after it are drawn too.
void TestOsm::pointsWhereTheMapPutsThem()
{
    QTemporaryDir dir;
    OsmRig rig(dir.path(), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.map->IsOnline(), 10000);
    TrackPoints points;
    // The list holds two points a ten-millionth of a degree apart, and 0,0 as the point without a
    // fix. It also holds points near the date line far north and south, one beyond 89°, and one
    // just off 0,0 that still has a fix.
    for (const auto &[lat, lng] : std::vector<std::pair<double, double>>{
             {53.9, 27.55}, {53.9000001, 27.5500001}, {0, 0}, {-33.86, 151.2}, {84.9, -179.9}, {-85.05, 179.99},
             {89.5, 10}, {0.00001, -0.00001}}) {
        TrackPoint p{};
        p.Lat = lat;
        p.Lng = lng;
        points.push_back(p);
    }
    const LoadedTrack track(std::move(points), QString(), QString());
    rig.map->setTrack(TrackSlot::Main, track);
    rig.map->flush();
    // At zooms 0, 3, 9, 14, 17 and 19, the page's stored projection projected(0, z).xy must equal
    // map.project exactly, not approximately. A point stored as null must project to NaN, the only
    // value for which x === x is false.
    const auto mismatches = [&] {
        return runJs(rig.view, "(function(){var bad=[];[0,3,9,14,17,19].forEach(function(z){"
                               "var xy=projected(0,z).xy;for(var i=0;i<xy.length/2;i++){"
                               "if(tracks[0].pts[2*i]===null){if(xy[2*i]===xy[2*i])bad.push(z+':'+i);continue;}"
                               "var p=map.project([tracks[0].pts[2*i],tracks[0].pts[2*i+1]],z);"
                               "if(p.x!==xy[2*i]||p.y!==xy[2*i+1])bad.push(z+':'+i);}});return bad.join(' ');})()")
            .toString();
    };
    QCOMPARE(mismatches(), QString());
    // no fit followed: the line and the points are drawn at the view there is
    QTRY_VERIFY(runJs(rig.view, "tracks[0].line !== null && !tracks[0].stale && !pointsStale").toBool());
}

void TestOsm::kindFromTheMenuKeptAndDrawn()
{
    QTemporaryDir dir;
    TileServer server;
    // The settings file names the local server as the tile source before the window starts.
    QFile ini(dir.filePath(QStringLiteral("Travik.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Main]\r\nMapTiles=" + server.addressTemplate().toLatin1() + "\r\n");
    ini.close();
    const QString track = dir.filePath(QStringLiteral("Traces/SER0000001/05_03_15_1.trs"));
    writeTrack(track, 40);
    {
        Window w(dir.path());
        overrideConnection(false); // the program's own map is offline; OpenStreetMap does not care
        QTRY_VERIFY(w.child("Panel6")->isVisible());
        QVERIFY(w.action("MapKindOwn")->isChecked());
        QVERIFY(w.form->loader().LoadTrack(track, TrackSlot::Main));
        // The switch happens by menu action while a track is loaded; the new pane must draw all 40
        // points without a reload.
        w.action("MapKindOsm")->trigger();
        QCOMPARE(w.form->mapKinds().kind(), MapKind::OpenStreetMap);
        // the track already loaded is drawn on the new map, which nothing covers
        auto *view = w.form->findChild<QWebEngineView *>(QStringLiteral("WebBrowser1"));
        QTRY_COMPARE_WITH_TIMEOUT(runJs(view, "typeof tracks === 'object' ? tracks[0].pts.length / 2 : -1").toInt(), 40,
                                  10000);
        QTRY_VERIFY(!w.child("Panel6")->isVisible());
        QVERIFY(view->isVisible());
        // a chart click marks the point on this map too
        w.form->Chart1ClickSeries(ChartPane::tok, 7);
        // A chart click on point 7 must move the page's mark to exactly that point's latitude.
        QTRY_COMPARE(runJs(view, "mark ? mark.getLatLng().lat : 0").toDouble(), w.form->tracks().main().point(7).Lat);
        QVERIFY(w.dialogs.messages.isEmpty());
        QVERIFY(w.form->close());
    }
    {
        Window w(dir.path()); // a restart keeps the choice
        QCOMPARE(w.form->mapKinds().kind(), MapKind::OpenStreetMap);
        QVERIFY(w.action("MapKindOsm")->isChecked());
        QVERIFY(dynamic_cast<OsmMapPane *>(w.form->mapKinds().pane()));
        QVERIFY(w.form->loader().LoadTrack(track, TrackSlot::Main));
        overrideConnection(true);
        w.action("MapKindOwn")->trigger();
        QVERIFY(dynamic_cast<YandexMap *>(w.form->mapKinds().pane()));
        // the track drawn again on the own map has the icons delivered with
        // the program, not a folder of the data that holds none
        auto *view = w.form->findChild<QWebEngineView *>(QStringLiteral("WebBrowser1"));
        QTRY_COMPARE_WITH_TIMEOUT(runJs(view, "typeof Blueicon === 'string' ? Blueicon : ''").toString(),
                                  mapscripts::iconAddress(deliveredRoot(QStringLiteral("media")),
                                                          QStringLiteral("dot_blue.png")),
                                  15000);
        QVERIFY(w.form->close());
    }
    // Resets the connection override so later tests see the real state. The settings must now hold
    // Map=Own from the last switch, with the MapTiles line still kept.
    overrideConnection(std::nullopt);
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray kept = ini.readAll();
    QVERIFY2(kept.contains("Map=Own\r\n") && kept.contains("MapTiles="), kept.constData());
}

void TestOsm::pageWithoutItsApiInTheWindow()
{
    QTemporaryDir dir;
    const QString track = dir.filePath(QStringLiteral("Traces/SER0000001/05_03_15_2.trs"));
    writeTrack(track, 20);
    overrideConnection(true);
    g_standIn->withoutApi = true;
    Window w(dir.path());
    auto *label3 = w.form->findChild<QLabel *>(QStringLiteral("Label3"));
    QTRY_VERIFY_WITH_TIMEOUT(w.child("Panel6")->isVisible() && label3->text() == u"Сервер карт недоступен"_qs, 15000);
    g_standIn->withoutApi = false;
    // A track loaded and a chart click made while the map is unavailable still select on the chart
    // and raise no message.
    QVERIFY(w.form->loader().LoadTrack(track, TrackSlot::Main));
    w.form->Chart1ClickSeries(ChartPane::tok, 3);
    auto *chart = w.form->findChild<LineChart *>(QStringLiteral("Chart1"));
    QCOMPARE(chart->markerSize(ChartPane::tok, 3), 10);
    QVERIFY2(w.dialogs.messages.isEmpty(), qPrintable(w.dialogs.messages.join('|')));
    QVERIFY(w.form->close());
    overrideConnection(std::nullopt);
}

void TestOsm::offlinePanelOffersOsm_data()
{
    QTest::addColumn<bool>("gmap");
    QTest::newRow("travik") << false;
    QTest::newRow("travik-gmap") << true;
}

void TestOsm::offlinePanelOffersOsm()
{
    QFETCH(bool, gmap);
    QTemporaryDir dir;
    // Starting offline shows the offline panel, whose button switches to OpenStreetMap in both
    // builds.
    overrideConnection(false);
    {
        WindowRig w(*g_hid);
        QVERIFY(w.start({.flavour = gmap ? BuildFlavour::travikGmap() : BuildFlavour::travik(), .folder = dir.path(),
                         .size = QSize(1100, 700)}));
        ScriptedDialogs dialogs;
        QTRY_VERIFY(w.child("Panel6")->isVisible());
        auto *button = w.form->findChild<QPushButton *>(QStringLiteral("ShowOnOsmButton"));
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(w.form->mapKinds().kind(), MapKind::OpenStreetMap);
        QVERIFY(w.action("MapKindOsm")->isChecked()); // the menu shows the switch too
        QTRY_VERIFY(!w.child("Panel6")->isVisible());
        QVERIFY(dialogs.messages.isEmpty());
        QVERIFY(w.form->close());
        // This is a plain WindowRig, so finish is called here by hand, before the settings file is
        // read below.
        w.finish();
    }
    overrideConnection(std::nullopt);
    QVERIFY(readAll(dir.filePath(QStringLiteral("Travik.ini"))).contains("Map=OSM\r\n"));
}

void TestOsm::mapFileFromTheMenu()
{
    QTemporaryDir dir;
    TileServer server;
    // A map file with PNG tiles and an attribution holding a bold tag. A second .mbtiles file
    // holds plain text and must be refused.
    const QString file = mapfilemaker::make(dir.path(), QStringLiteral("PNG"));
    QVERIFY(!file.isEmpty());
    QVERIFY(mapfilemaker::setMetadata(file, "attribution", "Survey Maps <b>2024</b>"));
    const QString notAMap = dir.filePath(QStringLiteral("notes.mbtiles"));
    writeFile(notAMap, "just text");
    writeFile(dir.filePath(QStringLiteral("Travik.ini")), "[Main]\r\nMapTiles=" + server.addressTemplate().toLatin1() + "\r\n");
    // a track over the middle blocks of the file
    const QString track = dir.filePath(QStringLiteral("Traces/SER0000001/05_03_15_3.trs"));
    // Block coordinates 1 + i × 0.05 for i from 0 to 20 run from 1 to 2, giving 21 points.
    writeFile(track, trackText(21, 21, [](int i) -> QByteArray {
                  return "Lat=" + commaNumber(mapfilemaker::blockLat(1 + i * 0.05)) +
                         "\r\nLng=" + commaNumber(mapfilemaker::blockLng(1 + i * 0.05)) + "\r\nGlub=1,5\r\nTok=120\r\n";
              }));
    overrideConnection(false);
    Window w(dir.path());
    QTRY_VERIFY(w.child("Panel6")->isVisible());
    // Answers are used in order: the first Open dialog picks the text file, the second picks the
    // map file, and the yes agrees to move to OpenStreetMap.
    w.dialogs.openAnswers << notAMap << file;
    w.dialogs.yesNo << true; // "go over to OpenStreetMap?"
    w.action("MapFileItem")->trigger();
    // not a map: said, nothing kept, the map as it was
    QCOMPARE(w.dialogs.messages.size(), 1);
    QVERIFY2(w.dialogs.messages[0].contains(notAMap), qPrintable(w.dialogs.messages[0]));
    QVERIFY(!readAll(dir.filePath(QStringLiteral("Travik.ini"))).contains("MapFile="));
    QVERIFY(!w.action("MapFileItem")->isChecked());
    QCOMPARE(w.form->mapKinds().kind(), MapKind::Own);

    // The second pick adds no message, keeps the path in the settings and checks the menu item,
    // whose text names the file.
    w.action("MapFileItem")->trigger();
    QCOMPARE(w.dialogs.messages.size(), 1);
    QVERIFY(readAll(dir.filePath(QStringLiteral("Travik.ini"))).contains("MapFile=" + file.toUtf8() + "\r\n"));
    QVERIFY(w.action("MapFileItem")->isChecked());
    QVERIFY(w.action("MapFileItem")->text().contains(QStringLiteral("map-PNG.mbtiles")));
    QCOMPARE(w.form->mapKinds().kind(), MapKind::OpenStreetMap);

    QVERIFY(w.form->loader().LoadTrack(track, TrackSlot::Main));
    auto *pane = dynamic_cast<OsmMapPane *>(w.form->mapKinds().pane());
    QVERIFY(pane);
    QTRY_COMPARE_WITH_TIMEOUT(runJs(pane->view(), "typeof tracks === 'object' ? tracks[0].pts.length / 2 : -1").toInt(),
                              20, 10000);
    // waitForTiles must succeed before the screen grab, so the picture is taken with the file's
    // tiles drawn.
    QVERIFY(pane->waitForTiles());
    // the file's tiles, scaled up beyond its zoom, under the line; its name beside the map as text
    const QImage shot = pane->view()->grab().toImage();
    QVERIFY2(pixelsLike(shot, mapfilemaker::blockColour(1, 1), 12) > 2000, qPrintable(server.paths.join(' ')));
    // The bold tag is not kept as markup, but its text stays in the attribution.
    QCOMPARE(runJs(pane->view(), "document.querySelector('.leaflet-control-attribution b') === null").toBool(), true);
    QVERIFY(runJs(pane->view(), "document.querySelector('.leaflet-control-attribution').textContent")
                .toString()
                .contains(QStringLiteral("Survey Maps 2024")));
    // no tile the file covers was asked of the server
    for (const QString &p : server.paths) {
        const auto t = TileCache::parsePath(p);
        QVERIFY(t);
        // Tiles at or above the file's zoom are shifted down by d to that zoom. A tile whose
        // shifted x is kX or kX+1 and whose shifted y is kY or kY+1 falls in the 2×2 area the
        // check treats as covered, and must not have been fetched. At d = 2, x = 4·kX + 7 shifts
        // to kX + 1, which is inside. Lower zooms are not checked.
        const int d = t->z - mapfilemaker::kZ;
        if (d >= 0)
            QVERIFY2(!((t->x >> d) - mapfilemaker::kX <= 1 && (t->x >> d) >= mapfilemaker::kX &&
                       (t->y >> d) - mapfilemaker::kY <= 1 && (t->y >> d) >= mapfilemaker::kY),
                     qPrintable(p));
    }

    // Turning the file off blanks MapFile in the settings and unchecks the item, without a
    // message.
    w.action("MapFileOffItem")->trigger();
    QVERIFY(readAll(dir.filePath(QStringLiteral("Travik.ini"))).contains("MapFile=\r\n"));
    QVERIFY(!w.action("MapFileItem")->isChecked());
    QVERIFY(w.dialogs.messages.size() == 1);
    QVERIFY(w.form->close());
    overrideConnection(std::nullopt);
}

void TestOsm::trackAtStartDrawnAndPictured()
{
    // a track named on the command line waits for the page, as one chosen later finds it
    QTemporaryDir dir;
    TileServer server;
    const QString track = dir.filePath(QStringLiteral("Traces/SER0000001/05_03_15_3.trs"));
    writeTrack(track, 40);
    ScriptedDialogs dialogs;
    WindowRig w(*g_hid);
    // Settings given at start select OpenStreetMap with the local server. The track named at start
    // must lead to a picture saved as the track's path plus .jpg.
    QVERIFY(w.start({.folder = dir.path(),
                     .settings = "[Main]\r\nMap=OSM\r\nMapTiles=" + server.addressTemplate().toLatin1() + "\r\n",
                     .filesAtStart = [&] { return QStringList{track}; },
                     .size = QSize(1100, 700)}));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(track + ".jpg"), 20000);
    QVERIFY(!jpeg::load(track + ".jpg").isNull());
    auto *view = w.form->findChild<QWebEngineView *>(QStringLiteral("WebBrowser1"));
    QCOMPARE(runJs(view, "tracks[0].pts.length / 2").toInt(), 40);
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));
    QVERIFY(w.form->close());
}

void TestOsm::timerWaitsForALoadWithoutAWord()
{
    // A new kind of map gets the tracks once it can show them, but not in the
    // middle of a load: the timer waits for its end and tells nobody.
    QTemporaryDir dir;
    // The switch is built by hand from a view, an offline panel, a tiles folder and an online test
    // that always says no.
    setProgramFolder(dir.path());
    PaneRig rig(false);
    TrackSet tracks;
    TrackPoints points;
    for (int i = 0; i < 30; ++i)
        points.push_back(pointAt(i));
    tracks.setTrack(TrackSlot::Main, LoadedTrack(std::move(points), QStringLiteral("t.trs"), QString()));
    MapPaneParts parts;
    parts.view = rig.view;
    parts.offlinePanel = rig.offline;
    parts.online = [] { return false; };
    parts.tilesFolder = dir.filePath(QStringLiteral("Tiles"));
    bool loading = false;
    int refusals = 0; // the window's refusal says so in a message box
    // The second hook counts a refusal only when it is asked during a load, so refusals stays 0
    // unless the switch asks while loading. The last hook reports whether a load is running.
    MapKindSwitch maps(MapKind::Own, parts, tracks,
                       {{}, [&] { return loading && ++refusals; }, [] { return false; }, [&] { return loading; }});
    QVERIFY(maps.activate(nullptr));
    maps.setKind(MapKind::OpenStreetMap);
    loading = true;
    QTRY_VERIFY_WITH_TIMEOUT(maps.pane()->IsOnline(), 10000);
    // Twenty ticks ten milliseconds apart while loading must neither draw the track nor ask for a
    // refusal.
    for (int i = 0; i < 20; ++i) {
        maps.Timer1Timer();
        QTest::qWait(10);
    }
    QCOMPARE(refusals, 0);
    QCOMPARE(runJs(rig.view, "tracks[0].pts.length").toInt(), 0); // not yet
    loading = false;
    // One tick after the load ends draws all 30 points; pts holds two numbers per point.
    maps.Timer1Timer();
    QTRY_COMPARE(runJs(rig.view, "tracks[0].pts.length / 2").toInt(), 30);
}

void TestOsm::pointerInTheStatusLine_data()
{
    QTest::addColumn<bool>("generatedPage");
    QTest::addColumn<QString>("overPoint"); // the status with the pointer over point 13
    QTest::addColumn<QString>("overMap");   // and away from the track
    // travik-gmap's own map reads the point out and tells where the pointer is: so does this one there
    QTest::newRow("travik-gmap") << false << u" Точка №14 Ш.53,9026 Д.27,5539"_qs << u" Ш.53,95 Д.27,612345"_qs;
    QTest::newRow("travik") << true << QString() << QString();
}

void TestOsm::pointerInTheStatusLine()
{
    QFETCH(bool, generatedPage);
    QFETCH(QString, overPoint);
    QFETCH(QString, overMap);
    QTemporaryDir dir;
    TileServer server;
    MapHabits habits;
    {
        PaneRig probe(false); // the habits the factory gives this program's OpenStreetMap pane
        MapPaneParts parts;
        parts.view = probe.view;
        parts.offlinePanel = probe.offline;
        parts.generatedPage = generatedPage;
        parts.online = [] { return false; };
        // The pane made by the factory is used here only to read its habits, which the rig's pane
        // then takes.
        habits = makeMapPane(MapKind::OpenStreetMap, parts)->habits();
    }
    OsmRig rig(dir.path(), server.addressTemplate(), habits);
    rig.load(25);
    // Cleared so that status text written while loading cannot pass for the pointer's.
    rig.status.clear();
    // A synthetic mousemove over pts[26] and pts[27], which is point 13. The gmap row expects №14,
    // so there points are numbered from 1.
    runJs(rig.view, "map.fire('mousemove', {latlng: L.latLng(tracks[0].pts[26], tracks[0].pts[27])}); 0");
    if (overPoint.isEmpty()) {
        // Where nothing is expected, a fixed 200 ms wait is given for a status that must not
        // arrive.
        QTest::qWait(200);
        QCOMPARE(rig.status, QString());
    } else {
        QTRY_VERIFY2(rig.status.startsWith(overPoint), qPrintable(rig.status));
    }
    // Away from the track the status must read Ш.53,95 Д.27,612345. The longitude 27.6123459 loses
    // its seventh decimal rather than being rounded, and 53,95 gets no trailing zeros.
    runJs(rig.view, "map.fire('mousemove', {latlng: L.latLng(53.95, 27.6123459)}); 0");
    if (overMap.isEmpty()) {
        QTest::qWait(200);
        QCOMPARE(rig.status, QString());
    } else {
        QTRY_COMPARE(rig.status, overMap);
    }
}

void TestOsm::habitsOfEachProgram_data()
{
    QTest::addColumn<bool>("generatedPage");
    QTest::addColumn<MapKind>("kind");
    QTest::addColumn<bool>("selectionSetsStatus");
    QTest::addColumn<bool>("mapClickSetsStatus");
    QTest::addColumn<bool>("loadKeepsSelection");
    QTest::addColumn<bool>("compareShowsOrHides");
    // Each row lists the four habits the factory must give. Only the gmap build's OpenStreetMap
    // row mixes the two sets, taking mapClickSetsStatus from the generated-page builds.
    QTest::newRow("travik, own map") << true << MapKind::Own << true << true << false << false;
    QTest::newRow("travik, OpenStreetMap") << true << MapKind::OpenStreetMap << true << true << false << false;
    QTest::newRow("travik-gmap, own map") << false << MapKind::Own << false << false << true << true;
    // the program's rules stay; a click on an OpenStreetMap point still says which point it is
    QTest::newRow("travik-gmap, OpenStreetMap") << false << MapKind::OpenStreetMap << false << true << true << true;
}

void TestOsm::habitsOfEachProgram()
{
    QFETCH(bool, generatedPage);
    QFETCH(MapKind, kind);
    PaneRig rig(false);
    MapPaneParts parts;
    parts.view = rig.view;
    parts.offlinePanel = rig.offline;
    parts.online = [] { return false; };
    parts.generatedPage = generatedPage;
    const MapHabits h = makeMapPane(kind, parts)->habits();
    // QTEST compares each field with the column of the same name in the current row.
    QTEST(h.selectionSetsStatus, "selectionSetsStatus");
    QTEST(h.mapClickSetsStatus, "mapClickSetsStatus");
    QTEST(h.loadKeepsSelection, "loadKeepsSelection");
    QTEST(h.compareShowsOrHides, "compareShowsOrHides");
}

int main(int argc, char **argv)
{
    MapStandIn::prepareBrowser();
    TravikApplication app(argc, argv);
    MapStandIn standIn;
    g_standIn = &standIn;
    auto hid = loadSimulator();
    g_hid = hid.get();
    TestOsm test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_osm.moc"
