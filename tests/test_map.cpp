/*
 * Tests the map pane: the page file it writes, the script calls it sends, how it reads clicks back
 * from the location hash, the readiness rules for loading, unloading and retrying the page, and
 * the JPEGs it saves and decodes. Checks of plain functions run from data tables. Browser checks
 * build a MapRig that writes the page into a temporary program folder and drive a YandexMap
 * against the MapStandIn created in main, then inspect the page through runJs. g_standIn is shared
 * by every test, so a test that sets withoutApi must clear it again.
 */
#include "ChartPane.h"
#include "HostileJpeg.h"
#include "JpegCodec.h"
#include "LineChart.h"
#include "MapPage.h"
#include "MapReadiness.h"
#include "MapScripts.h"
#include "MapStandIn.h"
#include "PaneRig.h"
#include "NumberFormat.h"
#include "ProgramFolder.h"
#include "StandardMessages.h"
#include "TileServer.h"
#include "YandexMap.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineView>
#include <QtTest>

#include <QElapsedTimer>

#include <memory>

namespace {

// Points at the MapStandIn on main's stack for the whole run. Tests read its request counters and
// set withoutApi through it, and that flag stays set for later tests unless cleared.
MapStandIn *g_standIn = nullptr;


// A map pane with its page, a chart to select on, and a switch for the connection.
struct MapRig : PaneRig {
    // The program folder must point at the temporary dir and contain temp before WriteMapPage,
    // because pageFile shows the write fails without that folder. A constructor cannot QVERIFY, so
    // a failed write ends the run with qFatal.
    MapRig() : PaneRig(false)
    {
        setProgramFolder(dir.path());
        QDir().mkpath(dir.filePath(QStringLiteral("temp")));
        QString error;
        if (!WriteMapPage(&error))
            qFatal("%s", qPrintable(error));
        // The hooks store each notice the map reports into notice. The second callback is read on
        // each tick, so setting online between Timer1Timer calls is how tests switch the
        // connection.
        map = std::make_unique<YandexMap>(view, offline, mapHooks([this](const QString &t) { notice = t; }),
                                          [this] { return online; });
        show(*map);
    }
    // Clears the program folder so nothing later resolves paths into the QTemporaryDir that is
    // deleted with the rig.
    ~MapRig() { setProgramFolder(QString()); }

    // Ticks the connection following until the page's API has arrived.
    bool waitReady()
    {
        // Gives up after 10 s. Each round ticks the readiness and then pumps events for up to 20
        // ms so the page can load and report its API. Returns false on timeout, which callers wrap
        // in QVERIFY.
        QElapsedTimer waited;
        waited.start();
        while (!map->IsOnline() && waited.elapsed() < 10000) {
            map->Timer1Timer();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return map->IsOnline();
    }

    // Puts n points on a diagonal into the page and registers the same points with the pane, so
    // clicks can be turned into readouts. Point 13, for example, gets Lat 53.9026, Lng 27.5539,
    // Glub 2.3 and Tok 113.
    void loadTrack(int n)
    {
        std::vector<TrackPoint> points;
        // Clearing first leaves the page's line with its single initial vertex, which point 0
        // replaces. A load of 3 points after 5 therefore leaves a line of length 3.
        map->ya_clear();
        for (int i = 0; i < n; ++i) {
            TrackPoint p{};
            p.Lat = 53.9 + i * 0.0002;
            p.Lng = 27.55 + i * 0.0003;
            p.Glub = 1 + i * 0.1;
            p.Tok = 100 + i;
            points.push_back(p);
            map->ya_add_point(i, p.Lat, p.Lng);
        }
        setTrack(TrackSlot::Main, points);
        pane->endTrack();
        map->ya_pan();
        // Flushed here so the page holds the whole track before callers inspect it with runJs.
        map->flush();
    }

    QTemporaryDir dir;
    std::unique_ptr<YandexMap> map;
    // Read by the connection callback on every tick. It is true by default, so the first tick
    // navigates.
    bool online = true;
    // Last notice passed to the hooks; it stays empty until the map reports one.
    QString notice;
};

} // namespace

class TestMap : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test row, so readouts are checked with a comma as the decimal separator.
    void init() { numfmt::setDecimalSeparator(','); }

    void pageFile();
    void scriptTexts_data();
    void scriptTexts();
    void clickValues_data();
    void clickValues();
    void readiness_data();
    void readiness();

    void pageInTheBrowser();
    void clicksOnTheMap();
    void previewWaitsForPicturesStillComing();
    void offlineDropsEverything();
    void pageWithoutItsApi();
    void pageThatFails();
    void readyForTrack();
    void mapPicture();
    void hostilePictures_data();
    void hostilePictures();
};

// Writes the page twice and compares the bytes, so its content must not change between writes. It
// then checks the CR LF endings, a few fixed lines, and that every byte is ASCII.
void TestMap::pageFile()
{
    QTemporaryDir dir;
    setProgramFolder(dir.path());
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("temp"))));
    QVERIFY(WriteMapPage());
    QFile f(mapPagePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray first = f.readAll();
    f.close();
    QVERIFY(WriteMapPage());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), first);
    QCOMPARE(mapPagePath(), dir.filePath(QStringLiteral("temp/yandex.html")));
    const QList<QByteArray> lines = first.split('\n');
    QCOMPARE(lines.size(), 110); // 109 lines and what follows the last CR LF
    QVERIFY(lines.last().isEmpty());
    // Each line but the trailing empty entry must end in exactly one CR. This catches both bare LF
    // endings and doubled CRs.
    for (int i = 0; i < 109; ++i)
        QVERIFY2(lines[i].endsWith('\r') && lines[i].count('\r') == 1, qPrintable(QString::number(i + 1)));
    QCOMPARE(lines[0], QByteArray("<!DOCTYPE html>\r"));
    QCOMPARE(lines[18], QByteArray("<script src=\"https://api-maps.yandex.ru/2.0/?load=package.standard,package.geoObjects"
                                   "&lang=ru-RU\" type=\"text/javascript\"></script>\r"));
    QCOMPARE(lines[40], QByteArray("],  {balloonContent: \"\"},{balloonCloseButton: false,strokeColor: \"#0000FF\","
                                   "strokeWidth: 4,strokeOpacity: 1});\r"));
    QCOMPARE(lines[105], QByteArray("<body scroll=\"No\"; leftmargin=\"0\"; topmargin=\"0\">\r"));
    QCOMPARE(lines[108], QByteArray("</html>\r"));
    // The uchar cast turns bytes above 127 into 128 to 255, so they fail the check instead of
    // passing as negative chars.
    for (char c : first)
        QVERIFY(uchar(c) < 128);
    // no folder for the page: the error, and nothing written
    QVERIFY(QDir(dir.filePath(QStringLiteral("temp"))).removeRecursively());
    QString error;
    // With temp gone, WriteMapPage returns false and fills error with the standard unable-to-write
    // text for the page path.
    QVERIFY(!WriteMapPage(&error));
    QCOMPARE(error, unableToWriteMessage(mapPagePath()));
    setProgramFolder(QString());
}

// Data functions run before init, so the separator is set here as well. Expected texts still use a
// point and an uppercase E, as the tiny-coordinate row shows with 5E-5 and 1E15.
void TestMap::scriptTexts_data()
{
    numfmt::setDecimalSeparator(',');
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // ya_add_point quotes the index as the point's name. ya_add_point1 gives it a 1- prefix, so
    // index 3 becomes "1-3", and a zero latitude is written as 0.
    QTest::newRow("add_point") << mapscripts::ya_add_point(12, 53.9052661, 27.5535)
                               << "ya_add_point(12,\"12\",53.9052661,27.5535)";
    QTest::newRow("add_point1") << mapscripts::ya_add_point1(3, 0, -27.5) << "ya_add_point1(3,\"1-3\",0,-27.5)";
    QTest::newRow("mark") << mapscripts::ya_mark(QStringLiteral("4"), 55.75, 37.61) << "ya_mark(\"4\",55.75,37.61)";
    QTest::newRow("mark compared") << mapscripts::ya_mark(QStringLiteral("1-3"), 53.905266, 27.553541)
                                   << "ya_mark(\"1-3\",53.905266,27.553541)";
    QTest::newRow("setic") << mapscripts::ya_setic("/opt/t/media/dot_blue.png", "/opt/t/media/dot_green.png",
                                                   "/opt/t/media/dot_red.png")
                           << "ya_setic(\"/opt/t/media/dot_blue.png\",\"/opt/t/media/dot_green.png\",\"/opt/t/media/dot_red.png\")";
    // Double quotes, backslashes and newlines inside icon paths come out escaped, so each path
    // stays one script string literal.
    QTest::newRow("setic escaped") << mapscripts::ya_setic("/a\"b\\c", "x\ny", "z")
                                   << "ya_setic(\"/a\\\"b\\\\c\",\"x\\ny\",\"z\")";
    // iconAddress turns backslashes into slashes and appends media/ and the file name after the
    // folder's own trailing separator.
    QTest::newRow("icon address") << mapscripts::iconAddress("C:\\Program Files\\Travik\\", "dot_red.png")
                                  << "C:/Program Files/Travik/media/dot_red.png";
    QTest::newRow("tiny coordinate") << mapscripts::ya_add_point(0, 5e-5, 1e15) << "ya_add_point(0,\"0\",5E-5,1E15)";
}

void TestMap::scriptTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void TestMap::clickValues_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("value"); // "<none>" when ignored
    // clickValue returns what follows name= in the fragment, or nothing when there is no fragment
    // or nothing after name=. Names that are not point indexes, such as undefined or abc, are
    // still returned and left to pollClicks.
    QTest::newRow("main point") << "file:///opt/app/temp/yandex.html#name=5" << "5";
    QTest::newRow("compared point") << "file:///opt/app/temp/yandex.html#name=1-7" << "1-7";
    // Percent escapes in the folder part do not affect the name.
    QTest::newRow("escaped folder") << "file:///opt/my%20app/%D0%BF/temp/yandex.html#name=12" << "12";
    QTest::newRow("no hash") << "file:///opt/app/temp/yandex.html" << "<none>";
    QTest::newRow("nothing after name=") << "file:///opt/app/temp/yandex.html#name=" << "<none>";
    QTest::newRow("line clicked") << "file:///x/temp/yandex.html#name=undefined" << "undefined";
    QTest::newRow("not a number") << "file:///x/temp/yandex.html#name=abc" << "abc";
}

void TestMap::clickValues()
{
    QFETCH(QString, location);
    QFETCH(QString, value);
    QCOMPARE(mapscripts::clickValue(location).value_or(QStringLiteral("<none>")), value);
}

void TestMap::readiness_data()
{
    // steps: "c@ms" a tick with a connection, "n@ms" one without, "api" the API arrives,
    // "fail@ms" a call fails; each followed by the expected action and state
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected"); // action/state per step, "|"-joined
    QTest::newRow("api in time") << QStringList{"c@0", "c@500", "api", "c@20000"}
                                 << "Navigate/Waiting|None/Waiting|-/Ready|None/Ready";
    // A navigation at 0 ms without the API is still waiting at 9999 ms and is unloaded as failed
    // at 10000 ms. An API arriving after that changes nothing, and the next navigation comes at
    // 70000 ms, a minute after the failure.
    QTest::newRow("api late: given up, retried a minute on")
        << QStringList{"c@0", "c@9999", "c@10000", "api", "c@69999", "c@70000", "api"}
        << "Navigate/Waiting|None/Waiting|Unload/Failed|-/Failed|None/Failed|Navigate/Waiting|-/Ready";
    // Without a connection the first tick unloads. A connection at 20 ms navigates at once.
    QTest::newRow("no connection, then one") << QStringList{"n@0", "n@10", "c@20", "api"}
                                             << "Unload/Offline|None/Offline|Navigate/Waiting|-/Ready";
    QTest::newRow("connection lost while ready: tried again when it returns")
        << QStringList{"c@0", "api", "n@100", "c@200"} << "Navigate/Waiting|-/Ready|Unload/Offline|Navigate/Waiting";
    // Losing the connection moves a failed page to Offline, and its return navigates at once
    // without waiting out the minute.
    QTest::newRow("failed, then the connection changes") << QStringList{"c@0", "c@10000", "n@10100", "c@10200"}
                                                         << "Navigate/Waiting|Unload/Failed|Unload/Offline|Navigate/Waiting";
    // A failed call at 500 ms marks the ready page failed with no action. The retry comes at 60500
    // ms, a minute after the failed call.
    QTest::newRow("a failing call") << QStringList{"c@0", "api", "fail@500", "c@600", "c@60500"}
                                    << "Navigate/Waiting|-/Ready|-/Failed|None/Failed|Navigate/Waiting";
}

// Feeds each step to one machine and records the action tick returned, or "-" for steps that are
// not ticks, together with the state after the step. The tick result and state() index the name
// tables, so their order must match the enums.
void TestMap::readiness()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    static const char *actions[] = {"None", "Navigate", "Unload"};
    static const char *states[] = {"Offline", "Waiting", "Ready", "Failed"};
    MapReadiness r;
    QStringList got;
    for (const QString &step : steps) {
        QString action = QStringLiteral("-");
        // The time after '@' is used only by ticks and failed calls; for "api" it is unused.
        const qint64 at = step.section('@', 1).toLongLong();
        if (step == QLatin1String("api"))
            r.apiArrived();
        else if (step.startsWith(QLatin1String("fail")))
            r.callFailed(at);
        else
            action = QString::fromLatin1(actions[int(r.tick(step.startsWith('c'), at))]);
        got << action + QLatin1Char('/') + QString::fromLatin1(states[int(r.state())]);
    }
    QCOMPARE(got.join('|'), expected);
    // what Label3 says while the page is not shown
    MapReadiness n;
    // On a fresh machine, one tick without a connection gives the no-connection notice. With a
    // connection, reaching kApiWaitMs without the API gives the server notice, and the page is not
    // shown.
    n.tick(false, 0);
    QCOMPARE(n.notice(), u"Нет интернет соединения"_qs);
    n.tick(true, 0);
    n.tick(true, MapReadiness::kApiWaitMs);
    QCOMPARE(n.notice(), u"Сервер карт недоступен"_qs);
    QVERIFY(!n.showsPage());
}

// waitReady must cause exactly one API request, made with the script address the page file holds.
// After it, the MapStandIn's log records the small zoom control.
void TestMap::pageInTheBrowser()
{
    MapRig rig;
    const int before = g_standIn->apiRequests;
    QVERIFY(rig.waitReady());
    QCOMPARE(g_standIn->apiRequests, before + 1); // line 19 as it is, served locally
    QCOMPARE(g_standIn->lastApiUrl.toString(),
             QStringLiteral("https://api-maps.yandex.ru/2.0/?load=package.standard,package.geoObjects&lang=ru-RU"));
    QVERIFY(runJs(rig.view, "__log.join('|')").toString().contains("control smallZoomControl"));

    // An apostrophe, a double quote and a backslash in the path must survive escaping and reach
    // Blueicon unchanged.
    rig.map->ya_setic(QStringLiteral("/o'dd \"f\\older/media/dot_blue.png"), QStringLiteral("g"), QStringLiteral("r"));
    rig.map->flush();
    QCOMPARE(runJs(rig.view, "Blueicon").toString(), QStringLiteral("/o'dd \"f\\older/media/dot_blue.png"));

    // ya_clear, then point 0 replaces the vertex [0, 0]
    rig.loadTrack(5);
    QCOMPARE(runJs(rig.view, "JSON.stringify(__standin.line(0).geometry.coords[0])").toString(),
             QStringLiteral("[53.9,27.55]"));
    QCOMPARE(runJs(rig.view, "__standin.line(0).geometry.getLength()").toInt(), 5);
    // The first geo object holds the line plus one object per point: 6 for 5 points.
    QCOMPARE(runJs(rig.view, "__standin.maps[0].geoObjects.get(0).getLength()").toInt(), 6); // line and 5 points
    rig.loadTrack(3);
    QCOMPARE(runJs(rig.view, "__standin.line(0).geometry.getLength()").toInt(), 3);
    // After a load, the last logged call is setBounds, which comes from the pan.
    QVERIFY(runJs(rig.view, "__log[__log.length-1]").toString().startsWith(QLatin1String("setBounds")));

    // ya_mark moves the marker and centres the map
    rig.map->ya_mark({TrackSlot::Main, 2}, 53.9004, 27.5506);
    // The marker is the first child of the third geo object. Its hint becomes the point's name,
    // and the map centre equals the given coordinates exactly.
    QCOMPARE(runJs(rig.view, "__standin.maps[0].geoObjects.get(2).get(0).properties.get('hintContent')").toString(),
             QStringLiteral("2"));
    QCOMPARE(runJs(rig.view, "JSON.stringify(__standin.maps[0].getCenter())").toString(), QStringLiteral("[53.9004,27.5506]"));
}

// The page reports a click by setting the location hash, which pollClicks reads. Each step
// therefore waits for the fragment before polling.
void TestMap::clicksOnTheMap()
{
    MapRig rig;
    QVERIFY(rig.waitReady());
    rig.loadTrack(25);
    numfmt::setDecimalSeparator(',');
    // a click on point 13: the hash, the readout numbered from 0, the highlight and its page
    runJs(rig.view, "__standin.click(__standin.find('13'))");
    // The page must have written name=13 before pollClicks reads it.
    QTRY_VERIFY(rig.view->url().fragment() == QLatin1String("name=13"));
    rig.map->pollClicks();
    // For point 13: Lat 53.9 + 13 × 0.0002 = 53.9026, Lng 27.5539, and Glub 1 + 1.3 = 2.3, shown
    // with the comma separator. The highlighted marker is size 10 and the chart turns to page 2.
    QVERIFY2(rig.status.startsWith(u" Точка №13 Ш.53,9026 Д.27,5539 Глубина 2,3м"_qs), qPrintable(rig.status));
    QCOMPARE(rig.chart->markerSize(ChartPane::tok, 13), 10);
    QCOMPARE(rig.chart->page(), 2);
    QCOMPARE(rig.map->LastClickName, QStringLiteral("13"));
    // the page moved its own marker there; the program sent no ya_mark
    QCOMPARE(runJs(rig.view, "__standin.maps[0].geoObjects.get(2).get(0).properties.get('hintContent')").toString(),
             QStringLiteral("13"));

    // the same value again changes nothing
    rig.status.clear();
    // Highlighting point 2 from the pane while the hash still names 13 shows that polling does not
    // reapply a value it has already handled. The pane's own highlight still moves to 2.
    rig.pane->HighlightPoint(TrackSlot::Main, 2);
    rig.map->pollClicks();
    QVERIFY(rig.status.isEmpty());
    QCOMPARE(rig.chart->markerSize(ChartPane::tok, 2), 10);

    // a click on the line gives "undefined" and changes nothing
    runJs(rig.view, "__standin.click(__standin.line(0))");
    // The line has no name, so the hash says undefined and polling ignores it without status.
    QTRY_VERIFY(rig.view->url().fragment() == QLatin1String("name=undefined"));
    rig.map->pollClicks();
    QVERIFY(rig.status.isEmpty());
    QCOMPARE(runJs(rig.view, "__standin.maps[0].geoObjects.get(2).get(0).properties.get('hintContent')").toString(),
             QStringLiteral("13"));

    // a value that is not a number: one error, not two
    runJs(rig.view, "location.hash='name=abc'");
    QTRY_VERIFY(rig.view->url().fragment() == QLatin1String("name=abc"));
    // A name that is not a number throws TravikError once. The second poll sees the same
    // remembered value and stays quiet.
    QVERIFY_THROWS_EXCEPTION(TravikError, rig.map->pollClicks());
    rig.map->pollClicks();
    // a name past the loaded track is not trusted
    runJs(rig.view, "location.hash='name=99999'");
    // 99999 is beyond the 25 loaded points, so it is ignored without status.
    QTRY_VERIFY(rig.view->url().fragment() == QLatin1String("name=99999"));
    rig.map->pollClicks();
    QVERIFY(rig.status.isEmpty());

    // a load forgets the last click: its location selects nothing more, while
    // the page is cleared or after; a new click on that point does
    runJs(rig.view, "__standin.click(__standin.find('13'))");
    QTRY_VERIFY(rig.view->url().fragment() == QLatin1String("name=13"));
    // After forgetLastClick, the old name=13 hash selects nothing, both before and after the page
    // clears it. The pane's highlight of point 2 stands and point 13 stays at size 5, until a
    // fresh click on 13 selects it again.
    rig.map->forgetLastClick();
    rig.pane->HighlightPoint(TrackSlot::Main, 2);
    rig.map->pollClicks(); // before the page took it off
    QTRY_VERIFY(!rig.view->url().fragment().contains(QLatin1String("name=")));
    rig.map->pollClicks();
    QVERIFY(rig.status.isEmpty());
    QCOMPARE(rig.chart->markerSize(ChartPane::tok, 13), 5);
    runJs(rig.view, "__standin.click(__standin.find('13'))");
    QTRY_VERIFY(rig.view->url().fragment() == QLatin1String("name=13"));
    rig.map->pollClicks();
    QCOMPARE(rig.chart->markerSize(ChartPane::tok, 13), 10);
}

// waitUntilDrawn always spends at least kLeastDrawWaitMs, and it also waits while images are still
// loading. The local server holds a tile back for 1500 ms to test the second part.
void TestMap::previewWaitsForPicturesStillComing()
{
    MapRig rig;
    QVERIFY(rig.waitReady());
    rig.loadTrack(5);
    // drawn at once: still as long as the load's pumping once gave the page
    QElapsedTimer waited;
    waited.start();
    rig.map->waitUntilDrawn();
    QVERIFY(waited.elapsed() >= YandexMap::kLeastDrawWaitMs);
    // a tile on its way, answered after a while: the picture waits for it
    const QByteArray png = TileServer().png;
    QTcpServer slow;
    QVERIFY(slow.listen(QHostAddress::LocalHost));
    // The reply timer uses the socket as its context, so the timer is cancelled if the socket is
    // destroyed first.
    QObject::connect(&slow, &QTcpServer::newConnection, &slow, [&] {
        QTcpSocket *s = slow.nextPendingConnection();
        QTimer::singleShot(1500, s, [s, png] {
            s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(png.size()) +
                     "\r\nConnection: close\r\n\r\n" + png);
            s->disconnectFromHost();
        });
    });
    runJs(rig.view, QStringLiteral("var t=new Image();t.src='http://127.0.0.1:%1/7/1/1.png';"
                                   "document.body.appendChild(t);document.images.length")
                        .arg(slow.serverPort()));
    // Waits until the browser has actually connected, counting a socket already accepted as the
    // server's child, so waitUntilDrawn starts with the tile in flight.
    QTRY_VERIFY(slow.hasPendingConnections() || !slow.findChildren<QTcpSocket *>().isEmpty());
    rig.map->waitUntilDrawn();
    // Every image, the delayed tile included, must be complete after the wait.
    QVERIFY(runJs(rig.view, "Array.prototype.every.call(document.images,function(i){return i.complete;})").toBool());
}

void TestMap::offlineDropsEverything()
{
    MapRig rig;
    QVERIFY(rig.waitReady());
    rig.loadTrack(4);
    const int logged = runJs(rig.view, "__log.length").toInt();
    // Going offline shows the offline label, hides the view and clears PageNavigated. Calls made
    // then are dropped, so the page's log and its 4-vertex line stay as they were.
    rig.online = false;
    rig.map->Timer1Timer();
    QVERIFY(rig.offline->isVisible());
    QVERIFY(!rig.view->isVisible());
    QVERIFY(!rig.map->PageNavigated);
    rig.map->ya_clear();
    rig.map->ya_add_point(0, 1, 2);
    rig.map->ya_mark({TrackSlot::Main, 0}, 1, 2);
    rig.map->flush();
    rig.online = true;
    QCOMPARE(runJs(rig.view, "__log.length").toInt(), logged);
    QCOMPARE(runJs(rig.view, "__standin.line(0).geometry.getLength()").toInt(), 4);
    // the connection returns: the page is loaded again, empty
    rig.map->Timer1Timer();
    // When the connection returns, the page is navigated again from scratch. Its line is back to
    // the single initial vertex once the page functions exist.
    QVERIFY(rig.view->isVisible());
    QVERIFY(!rig.offline->isVisible());
    QTRY_COMPARE(runJs(rig.view, "typeof ya_add_point === 'function' && __standin.line(0).geometry.getLength()").toInt(), 1);
}

// With withoutApi set, the page loads but its API never arrives. The loop ticks until the map
// gives up, at most 15 s, and checks each round that the map never counts as online and that marks
// sent meanwhile leave no status.
void TestMap::pageWithoutItsApi()
{
    MapRig rig;
    g_standIn->withoutApi = true;
    // until the API has arrived the map is not online: calls are dropped without a word
    QElapsedTimer waited;
    waited.start();
    while (!rig.offline->isVisible() && waited.elapsed() < 15000) {
        rig.map->Timer1Timer();
        QVERIFY(!rig.map->IsOnline());
        rig.map->ya_mark({TrackSlot::Main, 0}, 1, 2);
        rig.map->flush();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Cleared before the checks, so a failing check cannot leave later tests without the API.
    g_standIn->withoutApi = false;
    QVERIFY(rig.offline->isVisible());
    QVERIFY(!rig.view->isVisible());
    QCOMPARE(rig.notice, u"Сервер карт недоступен"_qs);
    QVERIFY(rig.status.isEmpty());
    // the connection goes and comes back: the page is tried again, and this time its API is there
    rig.online = false;
    rig.map->Timer1Timer();
    QCOMPARE(rig.notice, u"Нет интернет соединения"_qs);
    rig.online = true;
    QVERIFY(rig.waitReady());
    QVERIFY(!rig.offline->isVisible());
}

// Undefining the page's functions makes the next call fail inside the page. The map reports that
// once in the status, counts itself offline with the server notice, and keeps later calls silent.
void TestMap::pageThatFails()
{
    MapRig rig;
    QVERIFY(rig.waitReady());
    rig.loadTrack(5);
    runJs(rig.view, "ya_mark = undefined; ya_pan = undefined");
    // nothing thrown; the status line says once that the map is out, and the map is given up on
    rig.map->ya_mark({TrackSlot::Main, 2}, 53.9004, 27.5506);
    QCOMPARE(rig.status, u"Карта недоступна"_qs);
    QVERIFY(!rig.map->IsOnline());
    QVERIFY(rig.offline->isVisible());
    QCOMPARE(rig.notice, u"Сервер карт недоступен"_qs);
    rig.status.clear();
    rig.map->ya_pan();
    rig.map->ya_mark({TrackSlot::Main, 3}, 53.9004, 27.5506);
    QVERIFY(rig.status.isEmpty());
}

// readyForTrack needs a page whose functions are defined, except offline, where it is true at
// once.
void TestMap::readyForTrack()
{
    MapRig rig;
    QVERIFY(!rig.map->readyForTrack()); // no page yet
    // a page whose API never came stays unready
    g_standIn->withoutApi = true;
    // The destructor restores the flag on any exit from the test, including a failed check that
    // returns early.
    struct ApiBack {
        ~ApiBack() { g_standIn->withoutApi = false; } // also when a check below fails
    } apiBack;
    rig.map->Timer1Timer();
    // a page load, not a time limit: a loaded machine may take seconds
    QTRY_VERIFY_WITH_TIMEOUT(runJs(rig.view, "document.readyState").toString() == QLatin1String("complete"), 30000);
    g_standIn->withoutApi = false;
    // A short wait gives a late API time to appear; the page must still be unready, since it
    // loaded without it.
    QTest::qWait(200);
    QVERIFY(!rig.map->readyForTrack());
    // with its functions defined it is ready; offline it never will be, so it need not be waited for
    rig.map->resetPageState();
    // After resetPageState, the map is driven to ready again before readyForTrack is expected to
    // turn true.
    QVERIFY(rig.waitReady());
    QTRY_VERIFY(rig.map->readyForTrack());
    rig.online = false;
    rig.map->resetPageState();
    QVERIFY(rig.map->readyForTrack());
}

// A picture is written even before any document has loaded. After a track load, the JPEG's size
// must equal the view's.
void TestMap::mapPicture()
{
    MapRig rig;
    const QString early = rig.dir.filePath(QStringLiteral("early.jpg"));
    rig.map->SaveMapPicture(early); // no document yet: a file all the same
    QVERIFY(!jpeg::load(early).isNull());
    QVERIFY(rig.waitReady());
    rig.loadTrack(20);
    QTest::qWait(300);
    const QString path = rig.dir.filePath(QStringLiteral("a.trs.jpg"));
    rig.map->SaveMapPicture(path);
    const QImage img = jpeg::load(path);
    QCOMPARE(img.size(), rig.view->size());
    // Setting TRAVIK_RENDER_DIR keeps a PNG copy of the render for inspection.
    if (!qEnvironmentVariableIsEmpty("TRAVIK_RENDER_DIR"))
        img.save(qEnvironmentVariable("TRAVIK_RENDER_DIR") + "/map.png");
    // a picture that cannot be written is an error
    QVERIFY_THROWS_EXCEPTION(TravikError, rig.map->SaveMapPicture(rig.dir.filePath(QStringLiteral("no/such/x.jpg"))));
}

// Builds JPEGs with the HostileJpeg helpers; decode must refuse each row whose expected size is
// empty. At 300 × 200, 100 scans pass and 3000 are refused.
void TestMap::hostilePictures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size"); // empty: refused
    QTest::newRow("progressive map view") << progressiveJpeg(QSize(1200, 800)) << QSize(1200, 800);
    QTest::newRow("a small picture of 100 scans") << jpegWithScans(QSize(300, 200), 100) << QSize(300, 200);
    QTest::newRow("a small picture of 3000 scans") << jpegWithScans(QSize(300, 200), 3000) << QSize();
    QTest::newRow("60 scans at one megapixel") << jpegWithScans(QSize(1000, 1000), 60) << QSize(1000, 1000);
    // each scan is a pass over every block: the larger the picture, the fewer it may have
    QTest::newRow("60 scans at nine megapixels") << jpegWithScans(QSize(3000, 3000), 60) << QSize();
    // Claimed headers are refused even at 9000 × 100, which is under a megapixel, so area alone
    // does not decide refusal.
    QTest::newRow("header claiming 16384 x 16384") << jpegClaiming(QSize(16384, 16384)) << QSize();
    QTest::newRow("header claiming 6000 x 5000") << jpegClaiming(QSize(6000, 5000)) << QSize();
    QTest::newRow("header claiming 9000 x 100") << jpegClaiming(QSize(9000, 100)) << QSize();
}

// A refused picture decodes to a null image of size 0 × 0 with an error text. An accepted one has
// the expected size and no error.
void TestMap::hostilePictures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QString error;
    const QImage img = jpeg::decode(bytes, &error);
    QCOMPARE(img.size(), size.isEmpty() ? QSize(0, 0) : size);
    QCOMPARE(error.isEmpty(), !size.isEmpty());
}

// The browser setup runs before QApplication is constructed. The MapStandIn on main's stack
// outlives qExec, so g_standIn stays valid for every test.
int main(int argc, char **argv)
{
    MapStandIn::prepareBrowser();
    QApplication app(argc, argv);
    MapStandIn standIn;
    g_standIn = &standIn;
    TestMap test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_map.moc"
