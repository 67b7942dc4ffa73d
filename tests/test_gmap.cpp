#include "ChartPane.h"
#include "ConnectionTest.h"
#include "GMapPane.h"
#include "HidLibrary.h"
#include "TestSimulator.h"
#include "LineChart.h"
#include "MapKindSwitch.h"
#include "MapStandIn.h"
#include "NumberFormat.h"
#include "ProgramFolder.h"
#include "ScriptedDialogs.h"
#include "TForm2.h"
#include "TForm3.h"
#include "THIDtestForm.h"
#include "TestFiles.h"
#include "TrackFolders.h"
#include "TrackText.h"
#include "TravikApplication.h"
#include "WindowRig.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTreeWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineView>
#include <QtTest>

#include <QElapsedTimer>

#include <memory>

namespace {

// Set in main() from loadSimulator() and dereferenced by every GWindow, so it must be non-null
// before the first test runs.
HidLibrary *g_hid = nullptr;
MapStandIn *g_standIn = nullptr;


// Writes a track whose latitude rises by 0.0001 per point from lat, formatted with a decimal
// comma, while longitude and the other fields stay fixed except E_Pole, which is 10 plus the
// index. For example, lat 53.9 at index 2 gives "53,9002" and E_Pole=12.
void writeTrack(const QString &path, int points, double lat)
{
    writeFile(path, trackText(points + 1, points + 1, [lat](int i) -> QByteArray {
                  return "Lat=" + commaNumber(lat + i * 0.0001) +
                         "\r\nLng=27,55\r\nGlub=1,5\r\nTok=120\r\nE_Pole=" + QByteArray::number(10 + i) +
                         "\r\nН_Pole=5\r\n";
              }));
}

// Starts a whole main window for one test and shuts it down when it goes out of scope; the dialogs
// field is meant to collect message boxes, which apiKeyFromTheSettings reads after closing the
// form.
struct GWindow : WindowRig {
    explicit GWindow(const QByteArray &settings = {}) : WindowRig(*g_hid)
    {
        // Forces the connection to count as up before start(), so the pane goes online and loads
        // its map page instead of showing the offline panel.
        overrideConnection(true);
        QVERIFY(start({.flavour = BuildFlavour::travikGmap(), .settings = settings, .size = QSize(1100, 700)}));
        // The map kind switch must hold a GMapPane in this flavour; the dynamic_cast yields null
        // otherwise, and the next check fails.
        gmap = dynamic_cast<GMapPane *>(form->mapKinds().pane());
        QVERIFY(gmap);
        view = form->findChild<QWebEngineView *>(QStringLiteral("WebBrowser1"));
        // Every test reads the page through js(), so the window is only handed over once the
        // pane's MapPageLoaded flag is set; the wait is capped at 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(gmap->MapPageLoaded, 10000);
    }
    ~GWindow()
    {
        // Drops the forced connection state before finish(), so the next window starts from the
        // normal connection check unless it forces one again.
        overrideConnection(std::nullopt);
        finish();
    }
    QString status() const { return label("Label1"); }
    QVariant js(const QString &s) const { return runJs(view, s); }

    ScriptedDialogs dialogs;
    GMapPane *gmap;
    QWebEngineView *view;
};

// A script expression that keeps only markers whose map property is set, so markers taken off the
// map are left out of counts and index positions.
const char *kLive = "__gm.markers.filter(function(m){return m.map;})";

} // namespace

class TestGmap : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test so the status line and the written tracks use a decimal comma, as the
    // expected strings assume.
    void init() { numfmt::setDecimalSeparator(','); }
    void mapBuiltFromItsSettings();
    void loadHoverClick();
    void shorterTrackShowsItsFirstPage();
    void comparisonOnTheMap();
    void pointWithoutFixLeftOffTheMap();
    void offlineChartClickChangesOnlyTheChart();
    void boundedWaitForTheMap();
    void apiKeyFromTheSettings();
};

// With default settings the map URL carries a language parameter and no key. The first logged call
// holds the centre, zoom and colours, and two lines exist: the main one in blue with repeated
// icons every 10px, and the compared one in green.
void TestGmap::mapBuiltFromItsSettings()
{
    GWindow w;
    QVERIFY(g_standIn->lastGoogleUrl.query().contains(QLatin1String("language=ru")));
    QVERIFY(!g_standIn->lastGoogleUrl.query().contains(QLatin1String("key="))); // no key of our own by default
    // __gm.log[0] holds the map's creation options serialised as JSON, so the settings are checked
    // as substrings of that text.
    const QString log = w.js("__gm.log[0]").toString();
    QVERIFY2(log.contains(QLatin1String("\"lat\":53.905266")) && log.contains(QLatin1String("\"zoom\":14")), qPrintable(log));
    QVERIFY(log.contains(QLatin1String("\"backgroundColor\":\"#eff0ee\"")));
    QVERIFY(log.contains(QLatin1String("\"streetViewControl\":false")));
    QCOMPARE(w.js("__gm.polylines.length").toInt(), 2);
    QCOMPARE(w.js("__gm.polylines[0].opts.strokeColor").toString(), QStringLiteral("#0000ff"));
    QCOMPARE(w.js("__gm.polylines[1].opts.strokeColor").toString(), QStringLiteral("#00ff00"));
    QCOMPARE(w.js("__gm.polylines[0].opts.icons[0].repeat").toString(), QStringLiteral("10px"));
}

void TestGmap::loadHoverClick()
{
    GWindow w;
    writeTrack(w.trackPath("m.trs"), 5, 53.9);
    w.choose(QStringLiteral("m.trs"));
    w.form->N7Click();
    // Five points written, so five markers; kLive makes sure no marker left over from page setup
    // is counted.
    QCOMPARE(w.js(QString::fromLatin1(kLive) + ".length").toInt(), 5);
    QCOMPARE(w.js(QString::fromLatin1(kLive) + "[0].getTitle()").toString(), u"Точка 1"_qs);
    QVERIFY(w.js(QString::fromLatin1(kLive) + "[0].getIcon()").toString().endsWith(QLatin1String("//media/dot_blue.png")));
    QCOMPARE(w.js("__gm.polylines[0].getPath().getLength()").toInt(), 5);
    // The last call the page logged must be a fitBounds, which shows the view was fitted to the
    // new track after its markers were placed.
    QVERIFY(w.js("__gm.log[__gm.log.length-1]").toString().startsWith(QLatin1String("fitBounds")));
    // The preview image sits next to the track as the track name plus .jpg.
    QVERIFY(QFileInfo::exists(w.trackPath("m.trs.jpg"))); // after the map reported itself loaded

    // hovering over point 0 counts from 1
    w.js(QString::fromLatin1(kLive) + "[0].trigger('mouseover')");
    // QTRY because the hover reaches the status line only through the page's callback; marker
    // index 0 is shown as point №1, with the latitude in decimal comma.
    QTRY_VERIFY(w.status().startsWith(u" Точка №1 Ш.53,9 "_qs));
    // a click: that marker red, the others blue, the status line as it was
    const QString before = w.status();
    w.js(QString::fromLatin1(kLive) + "[2].trigger('click')");
    // A map click selects the same point on the chart, where the marker for index 2 grows to size
    // 10.
    QTRY_COMPARE(w.chart()->markerSize(ChartPane::tok, 2), 10);
    QTRY_VERIFY(w.js(QString::fromLatin1(kLive) + "[2].getIcon()").toString().endsWith(QLatin1String("dot_red.png")));
    const QString icon1 = w.js(QString::fromLatin1(kLive) + "[1].getIcon()").toString();
    QVERIFY2(icon1.endsWith(QLatin1String("dot_blue.png")),
             qPrintable(w.js(QString::fromLatin1(kLive) + ".map(function(m){return m.getTitle()+'='+m.getIcon().slice(-8);}).join(' ')").toString()));
    QCOMPARE(w.status(), before);
    // the pointer over the map: its position, cut to 6 decimals
    w.gmap->GMMap1MouseMove(53.12345678, 27.99999999);
    QCOMPARE(w.status(), u" Ш.53,123456 Д.27,999999"_qs);
}

// The chart page kept from a long track survives loading a track that still has points on that
// page, and falls back to page 1 for a track too short for it.
void TestGmap::shorterTrackShowsItsFirstPage()
{
    GWindow w;
    writeTrack(w.trackPath("long.trs"), 150, 53.9);
    writeTrack(w.trackPath("short.trs"), 5, 53.9);
    writeTrack(w.trackPath("mid.trs"), 145, 53.9);
    w.choose(QStringLiteral("long.trs"));
    w.form->N7Click();
    // Page 15 is set by hand, standing for the state a map click on a late point leaves behind.
    w.chart()->setPage(15); // as a map click on point 140 leaves it
    w.choose(QStringLiteral("mid.trs"));
    w.form->N7Click();
    QCOMPARE(w.chart()->page(), 15); // points 140-144 are there: the page is kept
    w.choose(QStringLiteral("short.trs"));
    w.form->N7Click();
    QCOMPARE(w.chart()->count(ChartPane::tok), 5);
    QCOMPARE(w.chart()->page(), 1);
    // The browser stays visible after the reload, so the map was not hidden while the chart was
    // reset.
    QVERIFY(w.view->isVisible());
}

// A compared track stays on the map when a new main track is loaded, and the compare button hides
// and then shows its line, its markers and its chart series together.
void TestGmap::comparisonOnTheMap()
{
    GWindow w;
    writeTrack(w.trackPath("m.trs"), 4, 53.9);
    writeTrack(w.trackPath("c.trs"), 3, 53.91);
    writeTrack(w.trackPath("m2.trs"), 2, 53.92);
    w.choose(QStringLiteral("m.trs"));
    w.form->N7Click();
    w.choose(QStringLiteral("c.trs"));
    w.form->N8Click();
    // polylines[1] is the compared track's line, holding c.trs's three points.
    QCOMPARE(w.js("__gm.polylines[1].getPath().getLength()").toInt(), 3);
    w.choose(QStringLiteral("m2.trs"));
    w.form->N7Click(); // a new main track leaves the compared one on the map
    QCOMPARE(w.js("__gm.polylines[1].getPath().getLength()").toInt(), 3);
    QCOMPARE(w.js("__gm.polylines[0].getPath().getLength()").toInt(), 2);
    auto *compare = w.form->findChild<QToolButton *>(QStringLiteral("SpeedButton7"));
    QVERIFY(compare->isEnabled());
    // The handler is called directly, not through a click, so the checked state must be set first;
    // the handler reads it to decide.
    compare->setChecked(false);
    w.form->SpeedButton7Click();
    QCOMPARE(w.js("__gm.polylines[1].getVisible()").toBool(), false);
    // The compared markers are hidden but still attached: titled markers that are not visible
    // number exactly the three of c.trs.
    QCOMPARE(w.js(QString::fromLatin1(kLive) + ".filter(function(m){return m.getTitle() && !m.getVisible();}).length").toInt(), 3);
    QVERIFY(!w.chart()->isSeriesVisible(ChartPane::tok_sr));
    compare->setChecked(true);
    w.form->SpeedButton7Click();
    QCOMPARE(w.js("__gm.polylines[1].getVisible()").toBool(), true);
    QCOMPARE(w.js(QString::fromLatin1(kLive) + ".filter(function(m){return !m.getVisible();}).length").toInt(), 0);
    QVERIFY(w.chart()->isSeriesVisible(ChartPane::tok_sr));
}

void TestGmap::pointWithoutFixLeftOffTheMap()
{
    // point 3 of 5 (index 2) has no fix: its marker and its corner of the line
    // would sit at 0° N 0° E
    GWindow w;
    // Index 2 gets latitude and longitude "0", which the program treats as a point without a fix;
    // the others follow the same 0.0001 steps as writeTrack.
    writeFile(w.trackPath("m.trs"), trackText(6, 6, [](int i) -> QByteArray {
                  const QByteArray lat = i == 2 ? "0" : commaNumber(53.9 + i * 0.0001);
                  return "Lat=" + lat + "\r\nLng=" + (i == 2 ? "0" : "27,55") + "\r\nGlub=1,5\r\nTok=120\r\n";
              }));
    w.choose(QStringLiteral("m.trs"));
    w.form->N7Click();
    const QString live = QString::fromLatin1(kLive);
    // Markers keep the program's point numbers, so the list skips point 3 instead of renumbering.
    QCOMPARE(w.js(live + ".map(function(m){return m.getTitle();}).join('|')").toString(),
             u"Точка 1|Точка 2|Точка 4|Точка 5"_qs);
    QCOMPARE(w.js("__gm.polylines[0].getPath().getLength()").toInt(), 4);
    // The lower latitude of the fitted bounds stays above 53, so the 0,0 point took no part in the
    // fit.
    QVERIFY(w.js("__gm.map.bounds.lo[0]").toDouble() > 53);

    // the page counts markers; the program, points
    w.js(live + "[2].trigger('mouseover')");
    // Marker index 2 is point 4 because the point without a fix has no marker; the page's index
    // has to be mapped back to the program's point.
    QTRY_VERIFY2(w.status().startsWith(u" Точка №4 "_qs), qPrintable(w.status()));
    w.js(live + "[2].trigger('click')");
    // Chart index 3 is the same point 4, so the click was translated from the marker index back to
    // the point index.
    QTRY_COMPARE(w.chart()->markerSize(ChartPane::tok, 3), 10);
    QTRY_VERIFY(w.js(live + "[2].getIcon()").toString().endsWith(QLatin1String("dot_red.png")));
    // the chart selects point 5: the fourth marker goes red
    w.form->Chart1ClickSeries(ChartPane::tok, 4);
    QTRY_VERIFY(w.js(live + "[3].getIcon()").toString().endsWith(QLatin1String("dot_red.png")));
    // the point without a fix: no marker red at all
    w.form->Chart1ClickSeries(ChartPane::tok, 2);
    // The chart still selects the point without a fix, but since it has no marker the map must end
    // with no red marker, not a stale one.
    QCOMPARE(w.chart()->markerSize(ChartPane::tok, 2), 10);
    QTRY_COMPARE(w.js(live + ".filter(function(m){return /dot_red/.test(m.getIcon());}).length").toInt(), 0);
}

// Once offline, a click on the compared track's chart still marks the matching point of the
// compared current series, while the status line, which depends on the map, stays as it was.
void TestGmap::offlineChartClickChangesOnlyTheChart()
{
    GWindow w;
    writeTrack(w.trackPath("m.trs"), 4, 53.9);
    writeTrack(w.trackPath("c.trs"), 4, 53.91);
    w.choose(QStringLiteral("m.trs"));
    w.form->N7Click();
    w.choose(QStringLiteral("c.trs"));
    w.form->N8Click();
    // Switches the forced connection state off while the window runs; the pane notices through its
    // own check, hence the QTRY on IsOnline.
    overrideConnection(false);
    QTRY_VERIFY(!w.gmap->IsOnline());
    // Panel6 is what the window shows in place of the map when offline.
    QVERIFY(w.form->findChild<QWidget *>(QStringLiteral("Panel6"))->isVisible());
    const QString before = w.status();
    w.form->Chart1ClickSeries(ChartPane::glubina_sr, 1);
    QCOMPARE(w.chart()->markerSize(ChartPane::tok_sr, 1), 10);
    QCOMPARE(w.status(), before);
}

void TestGmap::boundedWaitForTheMap()
{
    GWindow w;
    // a map that never reports its tiles: the wait ends, and no preview is written
    w.gmap->MapPageLoaded = false;
    w.js("__gm.map.trigger = function () {}");
    // Lets calls already queued between the program and the page finish, so a late report cannot
    // set the flag again during the timed wait.
    QTest::qWait(300); // what was on its way has arrived
    QElapsedTimer t;
    t.start();
    const QString preview = w.dir.filePath(QStringLiteral("x.trs.jpg"));
    // afterLoad returns false when the bound given here runs out without the page reporting; the 3
    // s check makes sure it did not wait much longer than that bound.
    QVERIFY(!w.gmap->afterLoad(preview, 400));
    QVERIFY(t.elapsed() < 3000);
    QVERIFY(!QFileInfo::exists(preview));
}

void TestGmap::apiKeyFromTheSettings()
{
    // The settings text is written as the window's ini file before start, so the key comes from
    // the [Main] section.
    GWindow w("[Main]\r\nGMapKey=SECRET-123\r\n");
    // The configured key must appear in the query of the map URL.
    QVERIFY(g_standIn->lastGoogleUrl.query().contains(QLatin1String("key=SECRET-123")));
    // The key must not show in the status line or in any message box.
    QVERIFY(!w.status().contains(QLatin1String("SECRET")));
    QVERIFY(w.dialogs.messages.join(QString()).indexOf(QLatin1String("SECRET")) < 0);
    // close() must return true for the settings to have been written back before the file is read.
    QVERIFY(w.form->close());
    QFile ini(w.dir.filePath(QStringLiteral("Travik.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(ini.readAll().contains("GMapKey=SECRET-123\r\n")); // the user's key stays in the file
}

int main(int argc, char **argv)
{
    // Runs before the application object is constructed, since browser setup has to come first.
    MapStandIn::prepareBrowser();
    TravikApplication app(argc, argv);
    MapStandIn standIn;
    g_standIn = &standIn;
    auto hid = loadSimulator();
    g_hid = hid.get();
    TestGmap test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_gmap.moc"
