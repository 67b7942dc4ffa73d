/*
 * Drives the chart pane, its point selection, scroll bar, profile and chainage field with the same
 * calls, clicks, keys and wheel events a window would send. Each test then checks the pages, view
 * start, axis ranges, marker sizes, status text and recorded map calls that result. Bench builds
 * the panes, toggles, chart and scroll bar, sends the selection's status text into its status
 * field and its map calls into a RecordingMapPane. It loads tracks whose values follow from the
 * index, so expected readouts can be worked out by hand. pointPixel and verticalRun turn chart
 * coordinates into pixels and measure what was rendered.
 */
#include "ChainageStatus.h"
#include "ChartPane.h"
#include "ChartPaneRig.h"
#include "ChartScrollBar.h"
#include "LineChart.h"
#include "NumberFormat.h"
#include "PointSelection.h"
#include "ProfilePane.h"
#include "ProfileWidget.h"
#include "Readouts.h"
#include "StatisticsText.h"
#include "RecordingMapPane.h"

#include <QAction>
#include <QHBoxLayout>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <memory>
#include <random>

namespace {

// A window with the two panes, the toggles and the chart, as the main window has them.
struct Bench : ChartPaneRig {
    // The 600×400 chart shows ten points a page while the map pane is shown. The comparison button
    // starts disabled, so readouts leave out the bracketed compared values until a test enables
    // it, and the cursor toggle starts checked.
    Bench() : ChartPaneRig({.window = QSize(1000, 600), .chart = QSize(600, 400)})
    {
        compare->setEnabled(false);
        cursor.setChecked(true);
        // The status hook writes into status, and the comparison hook returns true only while the
        // compare button is both enabled and checked, which is what switches the bracketed
        // compared values in the readouts on and off.
        selection = std::make_unique<PointSelection>(
            *pane, tracks, mapRecorder,
            PointSelection::Hooks{[this](const QString &t) { status = t; },
                                  [this] { return compare->isEnabled() && compare->isChecked(); }});
        // Placed just under the 400-pixel-high chart, across its full 600-pixel width.
        scroll = new ChartScrollBar(chart, chartPane);
        scroll->setGeometry(0, 400, 600, 16);
        // Forwarding stepRequested to step() is what lets arrow keys on the chart move the
        // selection in keysStepTheSelectionAndPage.
        QObject::connect(chart, &LineChart::stepRequested, [this](int d) { selection->step(d); });
        // Shown so that visibility, widths and keyboard focus in paneStates and the key tests come
        // from a real layout.
        show();
    }

    // Every value follows from the index: Lat rises 0.001 a point (point 4 is 55.754), Glub cycles
    // 1, 1.5, 2, and base shifts the other values, e.g. base 0.3 gives point 1 a depth of 1.8
    // against the main 1.5. E_Pole and H_Pole take base scaled by 10 and 100 and truncated, so
    // base 1 adds 10 and 100.
    void load(TrackSlot slot, int n, double base = 0)
    {
        std::vector<TrackPoint> points;
        for (int i = 0; i < n; ++i) {
            TrackPoint p{};
            p.Lat = 55.75 + i * 0.001;
            p.Lng = 37.61;
            p.Glub = 1 + (i % 3) * 0.5 + base;
            p.Tok = 100 + i + base;
            p.E_Pole = 10 * i + int(base * 10);
            p.H_Pole = 300 + i + int(base * 100);
            points.push_back(p);
        }
        setTrack(slot, points);
        // pagePastTheEndOfANewTrack calls setTrack without this step and calls
        // showFirstPageIfPastEnd itself.
        pane->endTrack();
    }

    // The button state changes first and the pane handler is then called by hand, so the handler
    // reads the new checked state. The handler is a member pointer, so one helper serves both the
    // map and chart toggles.
    void toggle(QToolButton *b, void (ChartPane::*after)())
    {
        b->setChecked(!b->isChecked());
        (pane.get()->*after)();
    }

    ChartScrollBar *scroll;
    // Collects the selection's map calls as strings in calls; selectionWhenTheMapFails sets its
    // failMark.
    RecordingMapPane mapRecorder;
    std::unique_ptr<PointSelection> selection;
    // The last text the status hook wrote; tests preset it to see that nothing overwrote it.
    QString status;
};

// Rounds to the pixel at the centre of point i, taking y on the axis that series is plotted
// against, so inverted and custom axes need no special case.
QPoint pointPixel(const LineChart &c, int series, int i)
{
    return QPoint(int(std::round(c.xToPixel(i))), int(std::round(c.yToPixel(c.series(series).axis, c.value(series, i)))));
}

} // namespace

class TestChart : public QObject
{
    Q_OBJECT

private slots:
    void smoothLineStaysWithinTheValues_data();
    void smoothLineStaysWithinTheValues();
    // Runs before every test function; the readout and caption strings below expect a comma as the
    // decimal separator.
    void init() { numfmt::setDecimalSeparator(','); }

    void seriesAsBuilt();
    void valueAndPixel();
    void paging();
    void togglesMoveAxesAndMargins_data();
    void togglesMoveAxesAndMargins();
    void paneStates();
    void mapToggleKeepsTheFirstPoint_data();
    void mapToggleKeepsTheFirstPoint();
    void pagePastTheEndOfANewTrack();
    void fieldAxisLabelsFit_data();
    void fieldAxisLabelsFit();
    void comparisonButtonRule();
    void rendering();
    void dragScrollsWithinTheTrack();

    void readouts_data();
    void readouts();
    void pointerIndex_data();
    void pointerIndex();
    void selectionFlows();
    void selectionWhenTheMapFails();
    void pointerPastTheEnd();
    void keysStepTheSelectionAndPage();
    void currentPointWhicheverWaySelected();
    void wheelPages_data();
    void wheelPages();
    void scrollBarFollowsTheView();

    void profileColumnsAgainstBruteForce();
    void profileClickSelectsTheNearestPoint();
    void minCoverOnTheChart();
    void chainageField();
};

void TestChart::seriesAsBuilt()
{
    Bench b;
    // The first four series are the main track and the next four the compared one, drawn 3 pixels
    // wide. Colours and axes repeat with period four, so series s and s + 4 share an axis.
    const char *titles[] = {"tok", "glubina", "epole", "hpole", "tok_sr", "glubina_sr", "epole_sr", "hpole_sr"};
    const QColor colors[] = {QColor(0, 0, 255), Qt::black, QColor(255, 0, 0), QColor(0, 170, 0)};
    const LineChart::AxisId axes[] = {LineChart::RightAxis, LineChart::LeftAxis, LineChart::CustomAxis1,
                                      LineChart::CustomAxis0};
    QCOMPARE(b.chart->seriesCount(), 8);
    for (int s = 0; s < 8; ++s) {
        QCOMPARE(b.chart->series(s).title, QString::fromLatin1(titles[s]));
        QCOMPARE(b.chart->series(s).color, colors[s % 4]);
        QCOMPARE(b.chart->series(s).axis, axes[s % 4]);
        QCOMPARE(b.chart->series(s).lineWidth, s < 4 ? 1 : 3);
        QCOMPARE(b.chart->count(s), 0);
    }
    QVERIFY(b.chart->axis(LineChart::LeftAxis).inverted);
    QCOMPARE(b.chart->pointsPerPage(), 10);
    QCOMPARE(b.chart->axis(LineChart::CustomAxis0).offset, 45);
    QCOMPARE(b.chart->marginLeft(), 10);
    QCOMPARE(b.chart->marginRight(), 10);
}

void TestChart::valueAndPixel()
{
    Bench b;
    // Ten points fill one page exactly, so index 0 lands on the data rect's left edge and 9 on its
    // right. The ten depths take only 1, 1.5 and 2, giving the left range (1, 2), and current runs
    // 100..109.
    b.load(TrackSlot::Main, 10);
    const QRectF d = b.chart->dataRect();
    QCOMPARE(b.chart->xToPixel(0), d.left());
    QCOMPARE(b.chart->xToPixel(9), d.right());
    QCOMPARE(b.chart->pixelToX(b.chart->xToPixel(3.5)), 3.5);
    for (LineChart::AxisId id : {LineChart::LeftAxis, LineChart::RightAxis, LineChart::CustomAxis0, LineChart::CustomAxis1}) {
        const auto [lo, hi] = b.chart->axisRange(id);
        QVERIFY(hi > lo);
        const bool inverted = id == LineChart::LeftAxis;
        // The left axis is inverted, so its low value is drawn at the top and its high value at
        // the bottom; the other three run upward.
        QCOMPARE(b.chart->yToPixel(id, lo), inverted ? d.top() : d.bottom());
        QCOMPARE(b.chart->yToPixel(id, hi), inverted ? d.bottom() : d.top());
    }
    QCOMPARE(b.chart->axisRange(LineChart::LeftAxis), std::make_pair(1.0, 2.0));
    QCOMPARE(b.chart->axisRange(LineChart::RightAxis), std::make_pair(100.0, 109.0));
    // the end markers stay inside the plot
    QVERIFY(b.chart->plotRect().left() + 10 < d.left());
    QVERIFY(b.chart->plotRect().right() - 10 >= d.right());
}

void TestChart::paging()
{
    Bench b;
    // 25 points at ten a page make three pages; page 3 holds only 20..24.
    b.load(TrackSlot::Main, 25);
    QCOMPARE(b.chart->pageCount(), 3);
    QCOMPARE(b.chart->page(), 1);
    b.chart->setPage(3);
    // The bottom axis keeps a full ten-point span even on the short last page, so point 24 sits
    // 4/9 of the way across. The value axes use only the page's own points: Tok 120..124.
    QCOMPARE(b.chart->axisRange(LineChart::BottomAxis), std::make_pair(20.0, 29.0)); // full-page scale
    QCOMPARE(b.chart->xToPixel(24), b.chart->dataRect().left() + 4 * b.chart->dataRect().width() / 9);
    QCOMPARE(b.chart->axisRange(LineChart::RightAxis), std::make_pair(120.0, 124.0)); // ranges of the page
    // ShowPointPage picks the page holding the index: 9 is the last of page 1 (0..9) and 10 the
    // first of page 2.
    b.pane->ShowPointPage(9);
    QCOMPARE(b.chart->page(), 1);
    b.pane->ShowPointPage(10);
    QCOMPARE(b.chart->page(), 2);
    b.chart->scrollBy(3);
    b.pane->ShowPointPage(10); // undoes the scroll
    QCOMPARE(b.chart->viewStart(), 10.0);
}

void TestChart::togglesMoveAxesAndMargins_data()
{
    // Each row releases one measurement button. hOffset and eOffset are the offsets of CustomAxis0
    // (hpole's axis) and CustomAxis1 (epole's axis), left and right are the margins, and the bools
    // say whether the depth (left) and current (right) axes are drawn.
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("hOffset");
    QTest::addColumn<int>("eOffset");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<bool>("leftAxis");
    QTest::addColumn<bool>("rightAxis");
    // With depth released the left axis goes and the H-field axis drops to offset 0. With the
    // H-field released the left margin narrows from 10 to 4.
    QTest::newRow("Глубина up") << "depth" << 0 << 45 << 10 << 10 << false << true;
    QTest::newRow("Ток up") << "current" << 45 << 0 << 10 << 10 << true << false;
    QTest::newRow("Н-поле up") << "hField" << 45 << 45 << 4 << 10 << true << true;
    QTest::newRow("Е-поле up") << "eField" << 45 << 45 << 10 << 4 << true << true;
}

void TestChart::togglesMoveAxesAndMargins()
{
    QFETCH(QString, button);
    QFETCH(int, hOffset);
    QFETCH(int, eOffset);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(bool, leftAxis);
    QFETCH(bool, rightAxis);
    Bench b;
    // Maps the row's key to the button and the measurement its handler takes; at() throws on an
    // unknown key.
    const std::map<QString, std::pair<QToolButton *, ChartPane::Measurement>> buttons = {
        {"depth", {b.depth, ChartPane::Measurement::Depth}},
        {"current", {b.current, ChartPane::Measurement::Current}},
        {"hField", {b.hField, ChartPane::Measurement::HField}},
        {"eField", {b.eField, ChartPane::Measurement::EField}}};
    const auto [btn, m] = buttons.at(button);
    // The handler is called after each state change. The second half presses the button again and
    // expects the defaults seen in seriesAsBuilt: offsets 45 and margins 10.
    btn->setChecked(false);
    b.pane->measurementToggled(m);
    QCOMPARE(b.chart->axis(LineChart::CustomAxis0).offset, hOffset);
    QCOMPARE(b.chart->axis(LineChart::CustomAxis1).offset, eOffset);
    QCOMPARE(b.chart->marginLeft(), left);
    QCOMPARE(b.chart->marginRight(), right);
    QCOMPARE(b.chart->axisDrawn(LineChart::LeftAxis), leftAxis);
    QCOMPARE(b.chart->axisDrawn(LineChart::RightAxis), rightAxis);
    btn->setChecked(true);
    b.pane->measurementToggled(m);
    QCOMPARE(b.chart->axis(LineChart::CustomAxis0).offset, 45);
    QCOMPARE(b.chart->axis(LineChart::CustomAxis1).offset, 45);
    QCOMPARE(b.chart->marginLeft(), 10);
    QCOMPARE(b.chart->marginRight(), 10);
}

void TestChart::paneStates()
{
    Bench b;
    const QSize size = b.window.size();
    const int w = size.width();
    // With both panes shown the map takes half the window's width, 500 of 1000.
    QCOMPARE(b.mapPane->width(), w / 2);
    // Hiding the map gives the chart room for twenty points a page.
    b.toggle(b.map, &ChartPane::mapToggleClicked); // chart only
    QVERIFY(!b.mapPane->isVisible());
    QCOMPARE(b.chart->pointsPerPage(), 20);
    b.toggle(b.graph, &ChartPane::chartToggleClicked); // releasing the last one: it stays down
    QVERIFY(b.graph->isChecked());
    QVERIFY(b.chartPane->isVisible());
    // This one-point scroll shows that bringing the map back resets the view start to 0, with ten
    // points a page.
    b.chart->scrollBy(1);
    b.toggle(b.map, &ChartPane::mapToggleClicked); // both again
    QCOMPARE(b.chart->pointsPerPage(), 10);
    QCOMPARE(b.chart->viewStart(), 0.0);
    b.toggle(b.graph, &ChartPane::chartToggleClicked); // map only
    QVERIFY(!b.chartPane->isVisible());
    QTRY_COMPARE(b.mapPane->width(), w); // the whole inside, never more
    QCOMPARE(b.chart->pointsPerPage(), 10);
    b.toggle(b.map, &ChartPane::mapToggleClicked);
    QVERIFY(b.map->isChecked());
    QVERIFY(b.mapPane->isVisible());
    b.window.resize(800, 500); // alone, the map follows the window down
    QTRY_COMPARE(b.mapPane->width(), 800);
    b.toggle(b.graph, &ChartPane::chartToggleClicked); // both again: the window keeps its size
    QTRY_COMPARE(b.mapPane->width(), 400);
    QCOMPARE(b.window.size(), QSize(800, 500));
    b.window.resize(size);
    // Called by hand after the resize; QTRY_COMPARE then polls until the map pane is back to half
    // the width.
    b.pane->LayoutPanes(); // as the window's resize does
    QTRY_COMPARE(b.mapPane->width(), w / 2);
}

void TestChart::mapToggleKeepsTheFirstPoint_data()
{
    // The page's first point is kept. Page 15 of ten starts at 140, which lies on page 8 of twenty
    // (140..159), and going back to ten gives page 15 again. Page 6 starts at 50, on twenty-point
    // page 3 (40..59), whose start 40 is on ten-point page 5. With 25 points, page 5 would start
    // at 40, past the end, so the last twenty-point page, 2, is used, and it maps back to page 3.
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("page");        // of ten points, the map shown
    QTest::addColumn<int>("chartOnly");   // of twenty, the map hidden
    QTest::addColumn<int>("mapAgain");    // of ten again
    QTest::newRow("page 15, points 140-149") << 150 << 15 << 8 << 15;
    QTest::newRow("first page") << 150 << 1 << 1 << 1;
    QTest::newRow("last, short page") << 145 << 15 << 8 << 15;
    QTest::newRow("even page") << 150 << 6 << 3 << 5;
    QTest::newRow("past the end: the last page") << 25 << 5 << 2 << 3;
}

void TestChart::mapToggleKeepsTheFirstPoint()
{
    QFETCH(int, points);
    QFETCH(int, page);
    QFETCH(int, chartOnly);
    QFETCH(int, mapAgain);
    Bench b;
    b.load(TrackSlot::Main, points);
    b.chart->setPage(page);
    b.toggle(b.map, &ChartPane::mapToggleClicked);
    QCOMPARE(b.chart->pointsPerPage(), 20);
    QCOMPARE(b.chart->page(), chartOnly);
    b.toggle(b.map, &ChartPane::mapToggleClicked);
    QCOMPARE(b.chart->pointsPerPage(), 10);
    QCOMPARE(b.chart->page(), mapAgain);
}

void TestChart::pagePastTheEndOfANewTrack()
{
    Bench b;
    struct Case {
        int before, page, after, expected;
    };
    // a new track that ends before the current page starts over at page 1
    for (const Case c : {Case{150, 15, 5, 1}, Case{150, 15, 141, 15}, Case{150, 3, 25, 3}}) {
        b.load(TrackSlot::Main, c.before);
        b.chart->setPage(c.page);
        // Makes n value-initialised points; only their count matters here.
        b.setTrack(TrackSlot::Main, std::vector<TrackPoint>(size_t(c.after))); // as the map component's load: no endTrack
        b.pane->showFirstPageIfPastEnd(TrackSlot::Main);
        QCOMPARE(b.chart->page(), c.expected);
    }
}

void TestChart::fieldAxisLabelsFit_data()
{
    QTest::addColumn<int>("width");
    // width is the chart's pixel width: 509 and 360 squeeze the labels. The negative row gives the
    // widest labels, with a sign and six digits.
    QTest::addColumn<int>("field"); // largest E- and H-field value
    QTest::newRow("half of 1024, 14000") << 509 << 14000;
    QTest::newRow("half of 1024, -140000") << 509 << -140000;
    QTest::newRow("narrow, 14000") << 360 << 14000;
    QTest::newRow("wide, 14000") << 1200 << 14000;
}

void TestChart::fieldAxisLabelsFit()
{
    QFETCH(int, width);
    QFETCH(int, field);
    Bench b;
    // Overrides the Bench's 600-pixel width; the labels below are checked against this width.
    b.chart->setGeometry(0, 0, width, 500);
    std::vector<TrackPoint> points;
    for (int i = 0; i < 10; ++i) {
        TrackPoint p{};
        p.Glub = 1 + i * 0.25;
        p.Tok = 100 + i;
        // Integer division truncates first: 14000 / 9 is 1555, so point 9 reaches 13995; for
        // -140000 it is -15555, reaching -139995.
        p.E_Pole = p.H_Pole = field / 9 * i;
        points.push_back(p);
    }
    b.setTrack(TrackSlot::Main, points);
    b.pane->endTrack();
    // every label of the four vertical axes lies whole inside the chart
    for (LineChart::AxisId id : {LineChart::LeftAxis, LineChart::RightAxis, LineChart::CustomAxis0, LineChart::CustomAxis1}) {
        const std::vector<double> labels = b.chart->axisLabels(id);
        // At least two labels per axis, so an axis that shows none cannot pass.
        QVERIFY(labels.size() >= 2);
        for (double v : labels) {
            const QRect r = b.chart->labelRect(id, v);
            QVERIFY2(r.left() >= 0 && r.right() < width,
                     qPrintable(QStringLiteral("axis %1, label %2 at %3..%4").arg(id).arg(v).arg(r.left()).arg(r.right())));
        }
    }
}

void TestChart::comparisonButtonRule()
{
    Bench b;
    b.load(TrackSlot::Main, 5);
    // Every compared value is shifted by base 1. With compare released, hiding current affects
    // only the main tok series.
    b.load(TrackSlot::Compared, 5, 1);
    b.compare->setEnabled(true);
    b.compare->setChecked(false);
    b.current->setChecked(false);
    b.pane->measurementToggled(ChartPane::Measurement::Current);
    QVERIFY(!b.chart->isSeriesVisible(ChartPane::tok));
    QVERIFY(b.chart->isSeriesVisible(ChartPane::tok_sr)); // keeps its state while the button is up
    // the button down: the compared series goes with its toggle, off and on again
    b.compare->setChecked(true);
    b.current->setChecked(true);
    // Current is first turned back on, so the release that follows starts with both current series
    // shown.
    b.pane->measurementToggled(ChartPane::Measurement::Current);
    b.current->setChecked(false);
    b.pane->measurementToggled(ChartPane::Measurement::Current);
    QVERIFY(!b.chart->isSeriesVisible(ChartPane::tok_sr));
    QVERIFY(!b.chart->axisDrawn(LineChart::RightAxis)); // no current series left: no current axis
    b.current->setChecked(true);
    b.pane->measurementToggled(ChartPane::Measurement::Current);
    QVERIFY(b.chart->isSeriesVisible(ChartPane::tok));
    QVERIFY(b.chart->isSeriesVisible(ChartPane::tok_sr));
    QVERIFY(b.chart->axisDrawn(LineChart::RightAxis));
    // a hidden main series with its compared one visible keeps the axis
    b.compare->setChecked(false);
    b.depth->setChecked(false);
    b.pane->measurementToggled(ChartPane::Measurement::Depth);
    QVERIFY(!b.chart->isSeriesVisible(ChartPane::glubina));
    QVERIFY(b.chart->isSeriesVisible(ChartPane::glubina_sr));
    // The left axis stays because glubina_sr still uses it, even though glubina is hidden.
    QVERIFY(b.chart->axisDrawn(LineChart::LeftAxis));
}

// Counts the unbroken vertical run of color through at, in at's column, up and down as far as the
// image edges. It returns 0 if at itself has another colour, so a missed marker gives 0 rather
// than a partial count.
int verticalRun(const QImage &img, QPoint at, QRgb color)
{
    if (img.pixel(at) != color)
        return 0;
    int top = at.y(), bottom = at.y();
    while (top > 0 && img.pixel(at.x(), top - 1) == color)
        --top;
    while (bottom < img.height() - 1 && img.pixel(at.x(), bottom + 1) == color)
        ++bottom;
    return bottom - top + 1;
}

void TestChart::rendering()
{
    // flat curves: a vertical run through a marker's centre is its height
    LineChart c;
    // A standalone chart with one flat series at 1.0 and one rising 0..9 on another axis, drawn
    // without a cursor, so only the series cover the pixels checked.
    c.resize(600, 400);
    const int flat = c.addSeries(QStringLiteral("flat"), Qt::black, 1, LineChart::LeftAxis);
    const int steep = c.addSeries(QStringLiteral("steep"), QColor(0, 0, 255), 3, LineChart::RightAxis);
    for (int i = 0; i < 10; ++i) {
        c.append(flat, 1.0);
        c.append(steep, i);
    }
    // Point 4 of the flat series gets marker size 10, so its run is 21 pixels (2 × 10 + 1) against
    // 11 for point 1. Halfway between points 6 and 7 only the one-pixel line is left.
    c.setMarkerSize(flat, 4, 10);
    c.setCursorEnabled(false);
    QImage img = c.renderToImage();
    const QRgb black = qRgb(0, 0, 0), blue = qRgb(0, 0, 255);
    QCOMPARE(verticalRun(img, pointPixel(c, flat, 1), black), 11);
    QCOMPARE(verticalRun(img, pointPixel(c, flat, 4), black), 21);
    const QPoint mid((pointPixel(c, flat, 6).x() + pointPixel(c, flat, 7).x()) / 2, pointPixel(c, flat, 6).y());
    QCOMPARE(verticalRun(img, mid, black), 1); // line width 1
    const QPoint a = pointPixel(c, steep, 2), b2 = pointPixel(c, steep, 3);
    // The steep line crosses the column at a slope, so its run is at least its 3-pixel width.
    QVERIFY(verticalRun(img, (a + b2) / 2, blue) >= 3); // line width 3
    // no anti-aliasing: only the colours drawn, no blends, around a marker
    for (int dx = -12; dx <= 12; ++dx)
        for (int dy = -12; dy <= 12; ++dy) {
            const QRgb px = img.pixel(pointPixel(c, flat, 4) + QPoint(dx, dy));
            // The ±12 square covers the whole of the size-10 marker at point 4 and its edge.
            QVERIFY(px == black || px == qRgb(255, 255, 255) || px == blue || qGray(px) == 192 || px == qRgb(192, 192, 192));
        }

    // the pane's chart in both draw styles, with a highlighted point and the crosshair
    Bench b;
    b.load(TrackSlot::Main, 10);
    b.load(TrackSlot::Compared, 10, 0.2);
    // Main point 4, depth 1.5, is highlighted. The mouse move, a few pixels off the plot centre,
    // sets the crosshair column tested below.
    b.pane->HighlightPoint(TrackSlot::Main, 4);
    const QPoint mouse = b.chart->plotRect().center() + QPoint(7, 13);
    QMouseEvent move(QEvent::MouseMove, QPointF(mouse), QPointF(b.chart->mapToGlobal(mouse)), Qt::NoButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(b.chart, &move);
    // the left axis is inverted: the deeper point is lower
    QVERIFY(pointPixel(*b.chart, ChartPane::glubina, 2).y() > pointPixel(*b.chart, ChartPane::glubina, 1).y());
    for (bool smooth : {false, true}) {
        b.chart->setSmooth(smooth);
        img = b.chart->renderToImage();
        QCOMPARE(img.size(), b.chart->size());
        // In both draw styles the highlighted point's centre pixel is black, the depth series'
        // colour.
        QCOMPARE(img.pixel(pointPixel(*b.chart, ChartPane::glubina, 4)), black);
        // the crosshair: fine dots through the pointer, across the plot
        int dots = 0;
        for (int y = b.chart->plotRect().top() + 2; y < b.chart->plotRect().top() + 40; ++y)
            dots += img.pixel(mouse.x(), y) == black ? 1 : 0;
        // Between 10 and 30 black pixels over the 38 rows means a dotted line: none would mean no
        // crosshair, and 38 a solid one.
        QVERIFY2(dots >= 10 && dots <= 30, qPrintable(QString::number(dots)));
        // With the environment variable set, both renders are saved in that directory.
        if (!qEnvironmentVariableIsEmpty("TRAVIK_RENDER_DIR"))
            img.save(qEnvironmentVariable("TRAVIK_RENDER_DIR") + (smooth ? "/chart-smooth.png" : "/chart-lines.png"));
    }
}

void TestChart::dragScrollsWithinTheTrack()
{
    Bench b;
    // With 25 points the view can start anywhere from 0 to 15.
    b.load(TrackSlot::Main, 25);
    const QRect plot = b.chart->plotRect();
    const QPoint start(plot.center().x(), plot.bottom() - 2);
    // The press point near the plot bottom hits no point, so the press starts a drag rather than a
    // selection.
    QVERIFY(!b.chart->hitTest(start));
    QTest::mousePress(b.chart, Qt::LeftButton, {}, start);
    QTest::mouseMove(b.chart, start + QPoint(200, 0)); // to the left of the first point: not allowed
    // The explicit move carries the held left button in its buttons state, as a real drag does.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(200, 0)), QPointF(), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(b.chart, &move);
    QCOMPARE(b.chart->viewStart(), 0.0);
    QMouseEvent back(QEvent::MouseMove, QPointF(start - QPoint(2000, 0)), QPointF(), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(b.chart, &back);
    QCOMPARE(b.chart->viewStart(), 15.0); // the last point at the right edge, no further
    QTest::mouseRelease(b.chart, Qt::LeftButton, {}, start);
    // undoZoom returns the view to the page start, 0.
    b.chart->undoZoom();
    QCOMPARE(b.chart->viewStart(), 0.0);
    // A wheel step away from the user on the first page leaves the view where it is and does not
    // zoom.
    QWheelEvent wheel{QPointF(start), QPointF(start), QPoint(), QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false};
    QCoreApplication::sendEvent(b.chart, &wheel);
    QCOMPARE(b.chart->viewStart(), 0.0);
    QCOMPARE(b.chart->pointsPerPage(), 10);
}

void TestChart::readouts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // p and c are the main and compared point; only the fields set here appear in the expected
    // text.
    TrackPoint p{};
    p.Lat = 55.75, p.Lng = 37.61, p.Glub = 1.2, p.Tok = 150, p.E_Pole = 12, p.H_Pole = 340;
    TrackPoint c = p;
    c.Lat = 55.123, c.Glub = 1.3, c.Tok = 5e-5, c.E_Pole = -7, c.H_Pole = 0;
    // Data functions run before init, so the separator is set here for the strings built in this
    // function.
    numfmt::setDecimalSeparator(',');
    QTest::newRow("point") << readouts::pointReadout(5, p) << u" Точка №5 Ш.55,75 Д.37,61 Глубина 1,2м Ток 150ма Е12 Н340"_qs;
    // Each compared value follows its main value in brackets, in the same format.
    QTest::newRow("compared")
        << readouts::comparedReadout(5, p, c)
        << u" Точка №5 Ш.55,75(55,123) Д.37,61(37,61) Глубина 1,2(1,3)м Ток 150(5E-5)ма Е12(-7) Н340(0)"_qs;
}

void TestChart::readouts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void TestChart::pointerIndex_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("index");
    // Halves round to the even neighbour: 2.5 goes to 2, and 3.5 and 4.5 go to 4. 4.49 rounds
    // down, and any position left of the first point gives index 0.
    QTest::newRow("2.5") << 2.5 << 2;
    QTest::newRow("3.5") << 3.5 << 4;
    QTest::newRow("4.5") << 4.5 << 4;
    QTest::newRow("4.49") << 4.49 << 4;
    QTest::newRow("left of the first point") << -3.2 << 0;
    QTest::newRow("-0.5") << -0.5 << 0;
}

void TestChart::pointerIndex()
{
    QFETCH(double, value);
    QFETCH(int, index);
    QCOMPARE(readouts::pointerIndex(value), index);
}

void TestChart::selectionFlows()
{
    Bench b;
    b.load(TrackSlot::Main, 10);
    // Compared values are shifted by 0.3, so the compared depth at point 1 is 1.8.
    b.load(TrackSlot::Compared, 10, 0.3);
    // hover over point 4 shows №5, a click on it №4 with the same values
    b.selection->pointerMoved(4.2);
    // 4.2 rounds to index 4, whose latitude is 55.750 + 4 × 0.001 = 55.754.
    QVERIFY(b.status.startsWith(u" Точка №5 Ш.55,754 "_qs));
    QSignalSpy pressed(b.chart, &LineChart::pointPressed);
    // The spy counts the emissions, and the lambda passes each press on to the selection.
    QObject::connect(b.chart, &LineChart::pointPressed, [&](int s, int i) { b.selection->pointPressed(s, i); });
    QTest::mousePress(b.chart, Qt::RightButton, {}, pointPixel(*b.chart, ChartPane::hpole, 4)); // any button
    QCOMPARE(pressed.size(), 1);
    QVERIFY(b.status.startsWith(u" Точка №4 Ш.55,754 "_qs));
    // The map gets exactly one mark call, labelled with the plain index for a main point.
    QCOMPARE(b.mapRecorder.calls, QStringList{QStringLiteral("ya_mark(\"4\",55.754,37.61)")});
    for (int s = ChartPane::tok; s <= ChartPane::hpole; ++s)
        QCOMPARE(b.chart->markerSize(s, 4), 10);

    // a compared click: "1-7", the main point back to 5, the compared point at 10
    b.selection->pointPressed(ChartPane::glubina_sr, 7);
    QCOMPARE(b.mapRecorder.calls.last(), QStringLiteral("ya_mark(\"1-7\",55.757,37.61)"));
    for (int s = ChartPane::tok; s <= ChartPane::hpole; ++s) {
        QCOMPARE(b.chart->markerSize(s, 4), 5);
        QCOMPARE(b.chart->markerSize(s + 4, 7), 10);
    }
    // The readout for a compared selection has no brackets.
    QVERIFY(b.status.startsWith(u" Точка №7 "_qs));
    QVERIFY(!b.status.contains(QLatin1Char('(')));
    // a main click after the compared highlight
    b.selection->pointPressed(ChartPane::tok, 2);
    QCOMPARE(b.chart->markerSize(ChartPane::tok_sr, 7), 5);
    QCOMPARE(b.chart->markerSize(ChartPane::glubina, 2), 10);

    // comparison shown: brackets; button released: none
    b.compare->setEnabled(true);
    // pointerMoved(1) reads index 1: depth 1.5, with the compared 1.8 in brackets.
    b.selection->pointerMoved(1);
    QVERIFY(b.status.contains(u"Глубина 1,5(1,8)м"_qs));
    b.compare->setChecked(false);
    b.selection->pointerMoved(1);
    QVERIFY(!b.status.contains(QLatin1Char('(')));
}

void TestChart::selectionWhenTheMapFails()
{
    Bench b;
    b.load(TrackSlot::Main, 10);
    b.load(TrackSlot::Compared, 10);
    // The compared highlight is set first, so the press below must clear it even though the map
    // call fails.
    b.pane->HighlightPoint(TrackSlot::Compared, 3);
    b.mapRecorder.failMark = true;
    // the chart is selected all the same; the status line says once that the map is out
    b.selection->pointPressed(ChartPane::tok, 5);
    QCOMPARE(b.chart->markerSize(ChartPane::tok_sr, 3), 5);
    QCOMPARE(b.chart->markerSize(ChartPane::tok, 5), 10);
    // The first failure replaces the readout with mapUnavailableText(). The second press still
    // fails, yet shows the normal readout again.
    QCOMPARE(b.status, mapUnavailableText());
    b.selection->pointPressed(ChartPane::tok, 6);
    QCOMPARE(b.chart->markerSize(ChartPane::tok, 6), 10);
    QVERIFY2(b.status.startsWith(u" Точка №6 "_qs), qPrintable(b.status));
}

void TestChart::pointerPastTheEnd()
{
    Bench b;
    b.status = QStringLiteral("kept");
    b.selection->pointerMoved(3); // no track: the status text stays
    QCOMPARE(b.status, QStringLiteral("kept"));
    b.load(TrackSlot::Main, 5);
    b.load(TrackSlot::Compared, 3, 1);
    // 8.7 lies past the last of the five main points, so index 4 (Lat 55.754) is read out,
    // numbered 5.
    b.selection->pointerMoved(8.7); // the last page's empty part
    QVERIFY(b.status.startsWith(u" Точка №5 Ш.55,754 "_qs));
    b.compare->setEnabled(true);
    // The compared track has only indices 0..2; the latitude of its last point is 55.752, because
    // base does not shift Lat.
    b.selection->pointerMoved(4);
    QVERIFY(b.status.contains(u"Ш.55,754(55,752)"_qs)); // the shorter compared track shows its last point
}

void TestChart::keysStepTheSelectionAndPage()
{
    Bench b;
    // 25 main points and 12 compared ones (indices 0..11).
    b.load(TrackSlot::Main, 25);
    b.load(TrackSlot::Compared, 12, 1);
    b.window.activateWindow();
    // Key clicks reach the focused chart only once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    // The click lands near the plot bottom, away from the points, so it focuses the chart without
    // selecting anything.
    QTest::mouseClick(b.chart, Qt::LeftButton, {}, QPoint(b.chart->plotRect().center().x(), b.chart->plotRect().bottom() - 2));
    QVERIFY(b.chart->hasFocus()); // a click on the chart gives it the keys

    // nothing selected: Right takes the first point in view, as a click on it would
    QTest::keyClick(b.chart, Qt::Key_Right);
    QCOMPARE(b.mapRecorder.calls.last(), QStringLiteral("ya_mark(\"0\",55.75,37.61)"));
    QVERIFY(b.status.startsWith(u" Точка №0 Ш.55,75 "_qs));
    for (int s = ChartPane::tok; s <= ChartPane::hpole; ++s)
        QCOMPARE(b.chart->markerSize(s, 0), 10);
    // Ten more steps reach index 10, latitude 55.760, which is on page 2 (10..19).
    for (int k = 0; k < 10; ++k)
        QTest::keyClick(b.chart, Qt::Key_Right);
    QCOMPARE(b.mapRecorder.calls.last(), QStringLiteral("ya_mark(\"10\",55.76,37.61)"));
    // Moving the selection shrinks the previous point's markers back to 5.
    QCOMPARE(b.chart->markerSize(ChartPane::glubina, 9), 5);
    QCOMPARE(b.chart->markerSize(ChartPane::glubina, 10), 10);
    QCOMPARE(b.chart->page(), 2); // the page follows the selection
    QTest::keyClick(b.chart, Qt::Key_Left);
    QVERIFY(b.status.startsWith(u" Точка №9 "_qs));
    QCOMPARE(b.chart->page(), 1);

    // a compared point steps along the compared track and stops at its end
    b.selection->pointPressed(ChartPane::epole_sr, 10);
    // From compared index 10, Right gives 11, labelled "1-11" at 55.761. The main point 9 selected
    // before loses its large markers.
    QTest::keyClick(b.chart, Qt::Key_Right);
    QCOMPARE(b.mapRecorder.calls.last(), QStringLiteral("ya_mark(\"1-11\",55.761,37.61)"));
    QCOMPARE(b.chart->markerSize(ChartPane::tok_sr, 11), 10);
    QCOMPARE(b.chart->markerSize(ChartPane::tok, 9), 5);
    // Index 11 is the compared track's last, so a further Right makes no map call.
    const qsizetype calls = b.mapRecorder.calls.size();
    QTest::keyClick(b.chart, Qt::Key_Right);
    QCOMPARE(b.mapRecorder.calls.size(), calls);

    // pages: End, PgUp, PgDn (not past the last), Home; a scrolled view pages from where it is
    const struct {
        Qt::Key key;
        int page;
    } pages[] = {{Qt::Key_End, 3}, {Qt::Key_PageUp, 2}, {Qt::Key_PageDown, 3}, {Qt::Key_PageDown, 3},
                 {Qt::Key_Home, 1}, {Qt::Key_PageUp, 1}, {Qt::Key_PageDown, 2}};
    for (const auto &p : pages) {
        QTest::keyClick(b.chart, p.key);
        QCOMPARE(b.chart->page(), p.page);
        QCOMPARE(b.chart->viewStart(), (p.page - 1) * 10.0);
    }
    b.chart->scrollBy(4); // points 14 … 23
    // Paging from a scrolled start snaps to the page boundary in the key's direction: from 14,
    // PageUp goes to 10 and PageDown to 20.
    QTest::keyClick(b.chart, Qt::Key_PageUp);
    QCOMPARE(b.chart->viewStart(), 10.0);
    b.chart->scrollBy(4);
    QTest::keyClick(b.chart, Qt::Key_PageDown);
    QCOMPARE(b.chart->viewStart(), 20.0);
    QCOMPARE(b.chart->pointsPerPage(), 10);

    // paged away from the selection, the keys go on from the page in view
    using P = PointSelection::Point;
    // Each row selects a point, pages away from it and presses an arrow. The step starts from the
    // page in view: Right takes its first point and Left its last, e.g. Home then Left from 22
    // gives 9 on page 1.
    const struct {
        P selected;
        Qt::Key paging, arrow;
        P expected;
        int page;
    } away[] = {
        {{TrackSlot::Main, 3}, Qt::Key_End, Qt::Key_Right, {TrackSlot::Main, 20}, 3},
        {{TrackSlot::Main, 22}, Qt::Key_Home, Qt::Key_Left, {TrackSlot::Main, 9}, 1},
        {{TrackSlot::Compared, 2}, Qt::Key_PageDown, Qt::Key_Right, {TrackSlot::Compared, 10}, 2},
        // the compared track does not reach the last page: the main one is taken
        {{TrackSlot::Compared, 2}, Qt::Key_End, Qt::Key_Right, {TrackSlot::Main, 20}, 3},
    };
    for (const auto &c : away) {
        // Each row starts from a fresh selection, which the paging key then moves away from.
        b.selection->selectAndShow(c.selected);
        QTest::keyClick(b.chart, c.paging);
        QTest::keyClick(b.chart, c.arrow);
        QCOMPARE(b.selection->current(), c.expected);
        QCOMPARE(b.chart->page(), c.page);
    }
}

void TestChart::currentPointWhicheverWaySelected()
{
    Bench b;
    b.load(TrackSlot::Main, 25);
    b.load(TrackSlot::Compared, 12, 1);
    using P = PointSelection::Point;

    // a click on the map: the point, its page and its readout; the map has its mark already
    b.selection->mapPointClicked({TrackSlot::Main, 13});
    QCOMPARE(b.selection->current(), (P{TrackSlot::Main, 13}));
    QCOMPARE(b.chart->markerSize(ChartPane::hpole, 13), 10);
    // Index 13 falls on page 2 (10..19).
    QCOMPARE(b.chart->page(), 2);
    QVERIFY(b.status.startsWith(u" Точка №13 "_qs));
    QVERIFY(b.mapRecorder.calls.isEmpty());
    // a key goes on from the point the map selected
    b.selection->step(1);
    // The step sends a mark for index 14, latitude 55.764.
    QCOMPARE(b.mapRecorder.calls.last(), QStringLiteral("ya_mark(\"14\",55.764,37.61)"));
    QCOMPARE(b.selection->current(), (P{TrackSlot::Main, 14}));

    // a chart click on the compared track, and a key along it
    b.selection->pointPressed(ChartPane::glubina_sr, 7);
    // From compared 7, a step back gives compared 6, staying on the compared track.
    b.selection->step(-1);
    QCOMPARE(b.selection->current(), (P{TrackSlot::Compared, 6}));
    QCOMPARE(b.chart->markerSize(ChartPane::tok_sr, 6), 10);

    // what the map names outside the loaded tracks selects and reads out nothing
    b.status = QStringLiteral("kept");
    // The compared track has indices 0..11 and the main one 0..24, so all three points are out of
    // range. Neither clicks nor hovers may change the status or the selection.
    for (const P &p : {P{TrackSlot::Compared, 12}, P{TrackSlot::Main, -1}, P{TrackSlot::Main, 25}}) {
        b.selection->mapPointClicked(p);
        b.selection->mapPointHovered(p);
    }
    QCOMPARE(b.status, QStringLiteral("kept"));
    QCOMPARE(b.selection->current(), (P{TrackSlot::Compared, 6}));
    b.selection->mapPointHovered({TrackSlot::Compared, 11}); // the pointer over a map point counts from 1
    QVERIFY(b.status.startsWith(u" Точка №12 "_qs));

    // the main track loaded again leaves the compared point selected; the compared one forgets it
    b.load(TrackSlot::Main, 25);
    QCOMPARE(b.selection->current(), (P{TrackSlot::Compared, 6}));
    b.load(TrackSlot::Compared, 12, 2);
    QVERIFY(!b.selection->current());
    b.selection->step(1); // nothing selected: the first main point in view
    QCOMPARE(b.selection->current(), (P{TrackSlot::Main, 0}));
}

void TestChart::wheelPages_data()
{
    // 45 points make five pages. Each 120 of delta toward the user (negative) is one page, smaller
    // deltas add up across events, and paging stops at the first and last pages. E.g. -240 then
    // 120 is two pages down and one up: page 2.
    QTest::addColumn<QList<int>>("deltas");
    QTest::addColumn<int>("page");
    QTest::newRow("a notch toward the user") << QList<int>{-120} << 2;
    QTest::newRow("three notches") << QList<int>{-120, -120, -120} << 4;
    QTest::newRow("a double step in one event") << QList<int>{-240} << 3;
    QTest::newRow("half notches add up") << QList<int>{-60, -60} << 2;
    QTest::newRow("half a notch") << QList<int>{-60} << 1;
    QTest::newRow("away at the first page") << QList<int>{120} << 1;
    QTest::newRow("down and back") << QList<int>{-240, 120} << 2;
    QTest::newRow("not past the last page") << QList<int>{-1200} << 5;
}

void TestChart::wheelPages()
{
    QFETCH(QList<int>, deltas);
    QFETCH(int, page);
    Bench b;
    b.load(TrackSlot::Main, 45);
    const QPointF at = b.chart->plotRect().center();
    for (int d : deltas) {
        QWheelEvent wheel{at, b.chart->mapToGlobal(at), QPoint(), QPoint(0, d), Qt::NoButton, {}, Qt::NoScrollPhase, false};
        QCoreApplication::sendEvent(b.chart, &wheel);
    }
    QCOMPARE(b.chart->page(), page);
    QCOMPARE(b.chart->viewStart(), (page - 1) * 10.0);
    QCOMPARE(b.chart->pointsPerPage(), 10); // no zoom
    // The scroll bar's value follows the view: page p starts at (p - 1) × 10.
    QCOMPARE(b.scroll->value(), (page - 1) * 10);
}

void TestChart::scrollBarFollowsTheView()
{
    Bench b;
    b.load(TrackSlot::Main, 45);
    b.load(TrackSlot::Compared, 63, 1); // the longer track sets the span
    QCOMPARE(b.scroll->minimum(), 0);
    // The maximum, 60, is where the last of seven ten-point pages over 63 points starts, and the
    // page step is one page.
    QCOMPARE(b.scroll->maximum(), 60);
    QCOMPARE(b.scroll->pageStep(), 10);
    QCOMPARE(b.scroll->value(), 0);

    // a drag of the chart
    const QPoint start(b.chart->plotRect().center().x(), b.chart->plotRect().bottom() - 2);
    QVERIFY(!b.chart->hitTest(start));
    QTest::mousePress(b.chart, Qt::LeftButton, {}, start);
    // Drags left by three point spacings, since the data rect spans nine gaps between ten points.
    // The 0.2 tolerance covers the int truncation of the pixel distance.
    QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(int(b.chart->dataRect().width() / 9 * 3), 0)), QPointF(),
                     Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(b.chart, &move);
    QTest::mouseRelease(b.chart, Qt::LeftButton, {}, start);
    QVERIFY(std::abs(b.chart->viewStart() - 3) < 0.2);
    QCOMPARE(b.scroll->value(), 3);

    // a key, and a selection on the map
    QTest::keyClick(b.chart, Qt::Key_PageDown);
    // PageDown from a start of 3 snaps to the next page boundary, 10.
    QCOMPARE(b.scroll->value(), 10);
    // Index 47 lies on page 5, which starts at 40.
    b.pane->ShowPointPage(47);
    QCOMPARE(b.scroll->value(), 40);

    // the bar moves the chart; the page is the one the view starts in
    b.scroll->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(b.chart->viewStart(), 50.0);
    // A page step from 40 moves to 50. The page is the one holding the start: 50 gives 6, 27 gives
    // 3 (20..29) and 60 gives 7.
    QCOMPARE(b.chart->page(), 6);
    b.scroll->setValue(27);
    QCOMPARE(b.chart->viewStart(), 27.0);
    QCOMPARE(b.chart->page(), 3);
    b.scroll->setValue(60);
    QCOMPARE(b.chart->page(), 7);

    // the map hidden: twenty points a page
    b.toggle(b.map, &ChartPane::mapToggleClicked);
    // Twenty points a page over 63 give four pages, the last starting at 60, so the maximum stays
    // 60 and the value is kept.
    QCOMPARE(b.scroll->pageStep(), 20);
    QCOMPARE(b.scroll->maximum(), 60);
    QCOMPARE(b.scroll->value(), 60);
}

void TestChart::profileColumnsAgainstBruteForce()
{
    // The fixed seed makes the 5000 points and the 2000 ranges the same on every run.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> depth(0.2, 2.5), gap(0.0, 3.0);
    std::vector<double> x, y;
    double c = 0;
    for (int i = 0; i < 5000; ++i) {
        // About one draw in ten adds nothing, so runs of points share a chainage; the gap added is
        // a second, independent draw.
        c += gap(random) < 0.3 ? 0 : gap(random); // points without a fix share a chainage
        x.push_back(c);
        y.push_back(depth(random));
    }
    const ProfileSeries s(x, y);
    // at includes x.size(), so b can be one past the last point, and a == b tests an empty range.
    std::uniform_int_distribution<size_t> at(0, x.size());
    for (int round = 0; round < 2000; ++round) {
        size_t a = at(random), b = at(random);
        if (a > b)
            std::swap(a, b);
        // extremes covers the half-open range [a, b). It is empty exactly when a == b, and
        // otherwise it must match a brute-force min and max of y over the same range.
        const auto e = s.extremes(a, b);
        QCOMPARE(e.has_value(), a < b);
        if (!e)
            continue;
        QCOMPARE(e->first, *std::min_element(y.begin() + long(a), y.begin() + long(b)));
        QCOMPARE(e->second, *std::max_element(y.begin() + long(a), y.begin() + long(b)));
    }
    // unsorted chainages (a compared walk projected backwards) are sorted with their values
    const ProfileSeries back({3, 1, 2}, {30, 10, 20});
    // After sorting, x is 1, 2, 3 with y 10, 20, 30, and the first chainage not below 1.5 is at
    // index 1.
    QCOMPARE(back.x(0), 1.0);
    QCOMPARE(back.y(2), 30.0);
    QCOMPARE(back.lowerBound(1.5), size_t(1));
}

void TestChart::profileClickSelectsTheNearestPoint()
{
    Bench b;
    ProfileWidget widget;
    widget.resize(800, 170);
    // The ProfilePane joins the widget to the Bench's tracks, pane and selection; its hooks here
    // return false and drop any text.
    ProfilePane profile(&widget, b.tracks, *b.pane, *b.selection, {[] { return false; }, [](const QString &) {}});
    b.load(TrackSlot::Main, 45); // 111 m a step north
    const LoadedTrack &t = b.tracks.main();
    // Before any zoom the view ends at the track's full length.
    QCOMPARE(widget.renderer().view().second, t.length());
    // the page in view is the band
    b.chart->setPage(2);
    // Setting a chart page leaves all 45 depths in the profile's content.
    QVERIFY(widget.renderer().content().depth.size() == 45);
    struct Case {
        double chainage;
        int point;
    };
    // Points are 111 m apart, so a chainage 40 m past point 33 is nearest to 33, while 70 m past
    // it is only 41 m from 34. Chainages before the start or past the end give the first and last
    // points.
    for (const Case c : {Case{t.chainageAt(33) + 40, 33}, Case{t.chainageAt(33) + 70, 34}, Case{-5, 0},
                         Case{t.length() + 100, 44}}) {
        profile.choose(c.chainage);
        QCOMPARE(b.selection->current(), (PointSelection::Point{TrackSlot::Main, c.point}));
        // Each choice leaves the point on the chart page in view, enlarged, and sent to the map.
        QVERIFY(b.pane->inView(c.point));
        QCOMPARE(b.chart->markerSize(ChartPane::glubina, c.point), 10);
        QVERIFY(b.mapRecorder.calls.last().startsWith(QStringLiteral("ya_mark(\"%1\",").arg(c.point)));
    }
    // a press on the widget at a place picks the point there
    const QRectF plot = widget.plotRect();
    const double x = widget.renderer().xOf(t.chainageAt(20), plot);
    // A click at point 20's x selects it and moves the chart to page 3 (20..29).
    QTest::mouseClick(&widget, Qt::LeftButton, {}, QPointF(x, plot.center().y()).toPoint());
    QCOMPARE(b.selection->current()->index, 20);
    QCOMPARE(b.chart->page(), 3);
    // the wheel zooms around the pointer, a double click shows the whole line again
    QWheelEvent wheel(QPointF(x, 50), widget.mapToGlobal(QPointF(x, 50)), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&widget, &wheel);
    const auto [from, to] = widget.renderer().view();
    QVERIFY(to - from < t.length() * 0.7);
    QVERIFY(from < t.chainageAt(20) && to > t.chainageAt(20));
    QTest::mouseDClick(&widget, Qt::LeftButton, {}, QPoint(int(x), 50));
    QVERIFY(widget.renderer().isWhole());
}

void TestChart::minCoverOnTheChart()
{
    Bench b;
    b.load(TrackSlot::Main, 10); // depths 1, 1.5, 2, 1, …
    // 1.4 lies between the depths 1 and 1.5, so point 0 (depth 1) is below the minimum and point 1
    // (1.5) above it.
    b.pane->setMinCover(1.4);
    QCOMPARE(b.chart->referenceValue(), std::optional<double>(1.4));
    const QImage img = b.chart->renderToImage();
    // a red marker on a point below the minimum, the series' black on one above it
    const auto at = [&](int i) {
        return img.pixelColor(int(std::round(b.chart->xToPixel(i))),
                              int(std::round(b.chart->yToPixel(LineChart::LeftAxis, b.chart->value(ChartPane::glubina, i)))));
    };
    b.chart->setSeriesVisible(ChartPane::tok, false);
    b.chart->setSeriesVisible(ChartPane::epole, false);
    b.chart->setSeriesVisible(ChartPane::hpole, false);
    QCOMPARE(at(0), QColor(255, 0, 0).toRgb());
    QCOMPARE(at(1), QColor(Qt::black).toRgb());
    // the depth axis reaches the minimum even where every depth is below it
    b.pane->setMinCover(3.0);
    QVERIFY(b.chart->axisRange(LineChart::LeftAxis).second >= 3.0);
    b.pane->setMinCover(std::nullopt);
    QVERIFY(!b.chart->referenceValue());
    // With the reference cleared, the axis goes back to the depths alone, which top out at 2.
    QVERIFY(b.chart->axisRange(LineChart::LeftAxis).second < 3.0);
}

void TestChart::chainageField()
{
    Bench b;
    QString shown;
    // The field reports each text change through the lambda into shown.
    ChainageStatus field(b.tracks, [&](const QString &t) { shown = t; });
    // The pointer position and the selection reach the field only through these two connections.
    QObject::connect(b.selection.get(), &PointSelection::pointerOver, &field, &ChainageStatus::setPointer);
    QObject::connect(b.selection.get(), &PointSelection::selectionChanged, &field,
                     [&] { field.setSelected(b.selection->current()); });
    b.load(TrackSlot::Main, 11); // 111 m a step: 10 steps
    // Ten steps of about 111 m: the length caption starts with 1 and a no-break space.
    QVERIFY2(shown.startsWith(u"Длина 1\u00a0"_qs), qPrintable(shown));
    b.selection->pointerMoved(3.2);
    // 3.2 rounds to index 3, so the caption gives point 3's chainage.
    QCOMPARE(shown, survey::chainageCaption(b.tracks.main().chainageAt(3)));
    b.selection->pointPressed(ChartPane::glubina, 7);
    field.setPointer(std::nullopt); // the pointer left the chart: the selection's
    QCOMPARE(shown, survey::chainageCaption(b.tracks.main().chainageAt(7)));
    // A non-empty profile text replaces the caption, and an empty one removes it again before the
    // reload.
    field.setProfileText(QStringLiteral("x"));
    QCOMPARE(shown, QStringLiteral("x"));
    field.setProfileText(QString());
    b.load(TrackSlot::Main, 3); // a new track forgets the selection
    QVERIFY(shown.startsWith(u"Длина "_qs));
}

void TestChart::smoothLineStaysWithinTheValues_data()
{
    // The rows put sharp changes between neighbours. "two points" has no interior range, so only
    // the whole line is checked for it.
    QTest::addColumn<QList<double>>("values");
    QTest::newRow("a spike") << QList<double>{0, 0, 100, 0, 0};
    QTest::newRow("a step") << QList<double>{10, 10, 10, 90, 90, 90};
    QTest::newRow("a saw") << QList<double>{0, 80, 5, 95, 0, 60};
    QTest::newRow("rising unevenly") << QList<double>{0, 1, 2, 60, 61, 62, 200};
    QTest::newRow("two points") << QList<double>{5, 50};
}

void TestChart::smoothLineStaysWithinTheValues()
{
    QFETCH(QList<double>, values);
    std::vector<QPointF> points;
    // Points are 20 apart in x, with the row's values as y.
    for (int i = 0; i < values.size(); ++i)
        points.emplace_back(20.0 * i, values[i]);
    // the whole line, and a page of it whose edges take their slopes from beyond
    for (const auto &[from, to] : {std::pair<size_t, size_t>{0, points.size() - 1}, {1, points.size() - 2}}) {
        // For two points, size() - 2 is 0, below from = 1, so the interior range is skipped.
        if (to <= from)
            continue;
        const QPainterPath path = monotoneCurve(points, from, to);
        // A path of n pieces has a move-to plus three elements per cubic (two control points and
        // an end point), e.g. 1 + 3 × 4 = 13 for five points.
        QCOMPARE(path.elementCount(), 1 + 3 * int(to - from));
        QCOMPARE(QPointF(path.elementAt(0)), points[from]);
        // each piece is a cubic: inside the hull of its control points, which
        // lie between the two values it joins; it passes through every point
        for (size_t k = from; k < to; ++k) {
            const double low = std::min(points[k].y(), points[k + 1].y()), high = std::max(points[k].y(), points[k + 1].y());
            for (int e = 1; e <= 3; ++e) {
                // Piece k's elements start at 1 + 3 × (k - from): two control points, then the end
                // point, which is checked below to equal points[k + 1].
                const QPointF c = path.elementAt(1 + 3 * int(k - from) + e - 1);
                QVERIFY2(c.y() >= low - 1e-9 && c.y() <= high + 1e-9, qPrintable(QStringLiteral("piece %1").arg(k)));
                QVERIFY(c.x() >= points[k].x() && c.x() <= points[k + 1].x());
            }
            QCOMPARE(QPointF(path.elementAt(3 * int(k - from) + 3)), points[k + 1]);
        }
    }
}

// QTEST_MAIN builds main with an application object and runs every private slot. The moc include
// supplies the meta-object code for TestChart, which is declared in this .cpp.
QTEST_MAIN(TestChart)
#include "test_chart.moc"
