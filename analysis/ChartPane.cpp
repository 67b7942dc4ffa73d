/*
 * Drives a `LineChart` that shows four measurements for two track slots. The main track uses
 * series 0–3 and the compared track uses 4–7, in the same order, so a main series plus four is its
 * compared twin. The constructor styles the axes and adds the eight series. The toggle handlers
 * then change series visibility, margins, field-axis offsets, paging and the widths of the map and
 * chart panes. `TrackSet::changed` redraws the curves of the slot that changed.
 */
#include "ChartPane.h"

#include "LineChart.h"
#include "TrackSet.h"

#include <QLayout>
#include <QAbstractButton>
#include <QAction>
#include <QWidget>

#include <algorithm>

namespace {

// The H and E axes share the sides of the depth and current axes. Each is pushed out by this many
// pixels while the curve on its side is visible.
constexpr int kFieldAxisOffset = 45;
const QColor kBlue(0, 0, 255), kRed(255, 0, 0), kGreen(0, 170, 0), kOrange(255, 128, 0);

void styleAxis(LineChart::Axis &a, const QColor &color, int width)
{
    a.lineColor = color;
    a.lineWidth = width;
    a.labelColor = color;
    a.tickColor = color;
}

} // namespace

// Each measurement appears exactly once in this table, which `toggle()` relies on.
const ChartPane::Toggle ChartPane::kToggles[4] = {{Measurement::Current, &PaneControls::current, tok},
                                                   {Measurement::Depth, &PaneControls::depth, glubina},
                                                   {Measurement::EField, &PaneControls::eField, epole},
                                                   {Measurement::HField, &PaneControls::hField, hpole}};

const ChartPane::Toggle &ChartPane::toggle(Measurement m) const
{
    // The result of `find_if` is dereferenced without a check. Every `Measurement` value must have
    // an entry in `kToggles`.
    return *std::find_if(std::begin(kToggles), std::end(kToggles), [m](const Toggle &t) { return t.measurement == m; });
}

ChartPane::ChartPane(LineChart *chart, const PaneControls &controls, const TrackSet &tracks, QObject *parent)
    : QObject(parent), m_chart(chart), m_c(controls), m_tracks(tracks)
{
    connect(&tracks, &TrackSet::changed, this, &ChartPane::showTrack);
    LineChart &c = *m_chart;
    LineChart::Axis &bottom = c.axis(LineChart::BottomAxis);
    styleAxis(bottom, Qt::black, 1);
    bottom.lineStyle = Qt::DotLine;
    bottom.grid = true;
    styleAxis(c.axis(LineChart::LeftAxis), Qt::black, 2);
    c.axis(LineChart::LeftAxis).inverted = true;
    styleAxis(c.axis(LineChart::RightAxis), kBlue, 2);
    LineChart::Axis &h = c.axis(LineChart::CustomAxis0);
    styleAxis(h, kGreen, 2);
    h.minorTicks = 3;
    h.minorTickColor = kOrange;
    LineChart::Axis &e = c.axis(LineChart::CustomAxis1);
    styleAxis(e, kRed, 2);
    e.minorTicks = 3;
    e.minorTickColor = kRed;
    bottom.title = QStringLiteral(u"Точка");
    c.axis(LineChart::LeftAxis).title = QStringLiteral(u"Глубина, м");
    c.axis(LineChart::RightAxis).title = QStringLiteral(u"Ток, мА");
    h.title = QStringLiteral("H");
    e.title = QStringLiteral("E");

    // The enum values are used as series indices. The width-1 pass adds tok, glubina, epole, hpole
    // as 0–3, and the width-3 pass adds their `_sr` twins as 4–7, so this order must match
    // `Series`.
    for (int width : {1, 3}) {
        const QString suffix = width == 1 ? QString() : QStringLiteral("_sr");
        c.addSeries(QStringLiteral("tok") + suffix, kBlue, width, LineChart::RightAxis);
        c.addSeries(QStringLiteral("glubina") + suffix, Qt::black, width, LineChart::LeftAxis);
        c.addSeries(QStringLiteral("epole") + suffix, kRed, width, LineChart::CustomAxis1);
        c.addSeries(QStringLiteral("hpole") + suffix, kGreen, width, LineChart::CustomAxis0);
    }
    c.setMarginsPercent(4, 2, 4, 0);
}

void ChartPane::SetupChart()
{
    // Re-applies the menu ticks and pane layout, resets paging to ten points and rebinds each
    // series to its axis.
    m_chart->setCursorEnabled(m_c.cursor->isChecked());
    m_chart->setSmooth(m_c.interpolation->isChecked());
    LayoutPanes();
    m_chart->setPointsPerPage(10);
    for (int s : {glubina, glubina_sr})
        m_chart->setSeriesAxis(s, LineChart::LeftAxis);
    for (int s : {tok, tok_sr})
        m_chart->setSeriesAxis(s, LineChart::RightAxis);
    for (int s : {hpole, hpole_sr})
        m_chart->setSeriesAxis(s, LineChart::CustomAxis0);
    for (int s : {epole, epole_sr})
        m_chart->setSeriesAxis(s, LineChart::CustomAxis1);
    placeFieldAxes();
    // The left margin grows to 10% while the H curve is visible, because its axis sits on the
    // left. The right margin does the same for the E curve.
    m_chart->setMarginsPercent(m_chart->isSeriesVisible(hpole) ? 10 : 4, m_chart->marginTop(),
                               m_chart->isSeriesVisible(epole) ? 10 : 4, m_chart->marginBottom());
    // Every curve is emptied, so the tracks must be shown again after a setup.
    for (int s = 0; s < m_chart->seriesCount(); ++s)
        m_chart->clear(s);
}

void ChartPane::placeFieldAxes()
{
    // H sits on the depth side and E on the current side. Each field axis is offset only while
    // that side's own curve is visible.
    m_chart->setAxisOffset(LineChart::CustomAxis0, m_chart->isSeriesVisible(glubina) ? kFieldAxisOffset : 0);
    m_chart->setAxisOffset(LineChart::CustomAxis1, m_chart->isSeriesVisible(tok) ? kFieldAxisOffset : 0);
}

void ChartPane::LayoutPanes()
{
    // Measured inside the window, never by its frame: a pane wider than the
    // room made the window grow, and move, with every toggle of the chart.
    const bool chartShown = m_c.chartPane->isVisibleTo(m_c.window);
    if (chartShown) {
        // While the chart is shown, the map takes exactly half of the window's inner width.
        m_c.mapPane->setFixedWidth(m_c.window->width() / 2);
    } else {
        // alone, the map fills the row and leaves the window free to shrink
        m_c.mapPane->setMinimumWidth(0);
        m_c.mapPane->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // Aligned left beside the chart; with the default alignment it fills the row when alone.
    if (QWidget *row = m_c.mapPane->parentWidget(); row && row->layout())
        row->layout()->setAlignment(m_c.mapPane, chartShown ? Qt::AlignLeft : Qt::Alignment());
}

void ChartPane::mapToggleClicked()
{
    // At least one pane stays shown: unchecking the last checked toggle checks it again.
    if (!m_c.mapToggle->isChecked() && !m_c.chartToggle->isChecked())
        m_c.mapToggle->setChecked(true);
    m_c.mapPane->setVisible(m_c.mapToggle->isChecked());
    m_chart->undoZoom();
    // The page's first point stays in view: page 15 of ten points (140 …) is
    // page 8 of twenty, and back.
    const int first = (m_chart->page() - 1) * m_chart->pointsPerPage();
    m_chart->setPointsPerPage(m_c.mapToggle->isChecked() ? 10 : 20);
    // Integer division floors, and the result is clamped to the last page. For example, point 150
    // is on page 16 at ten points per page. At twenty per page it becomes 150/20+1 = 8, and page 8
    // covers points 140–159, so point 150 stays visible.
    m_chart->setPage(std::min(first / m_chart->pointsPerPage() + 1, m_chart->pageCount()));
}

void ChartPane::chartToggleClicked()
{
    if (!m_c.mapToggle->isChecked() && !m_c.chartToggle->isChecked())
        m_c.chartToggle->setChecked(true);
    m_c.chartPane->setVisible(m_c.chartToggle->isChecked());
    // The layout reads the pane's visibility, so it must run after `setVisible`.
    LayoutPanes();
}

void ChartPane::measurementToggled(Measurement m)
{
    const Toggle &t = toggle(m);
    // The pointer to member picks this measurement's button out of the controls.
    const bool down = (m_c.*t.button)->isChecked();
    m_chart->setSeriesVisible(t.series, down);
    // The compared twin follows the toggle only while comparison is down. Otherwise it is left as
    // `showCompared` set it.
    if (m_c.compare->isChecked())
        m_chart->setSeriesVisible(t.series + 4, down);
    // Current and depth only change which field axes need their offset. E and H widen or narrow
    // the margin on their own side.
    switch (m) {
    case Measurement::Current:
    case Measurement::Depth:
        placeFieldAxes();
        break;
    case Measurement::EField:
        m_chart->setMarginsPercent(m_chart->marginLeft(), m_chart->marginTop(), m_chart->isSeriesVisible(epole) ? 10 : 4,
                                   m_chart->marginBottom());
        break;
    case Measurement::HField:
        m_chart->setMarginsPercent(m_chart->isSeriesVisible(hpole) ? 10 : 4, m_chart->marginTop(),
                                   m_chart->marginRight(), m_chart->marginBottom());
        break;
    }
}

void ChartPane::interpolationChanged()
{
    m_chart->setSmooth(m_c.interpolation->isChecked());
}

void ChartPane::cursorChanged()
{
    m_chart->setCursorEnabled(m_c.cursor->isChecked());
}

void ChartPane::ShowPointPage(int index)
{
    m_chart->undoZoom();
    // A negative index counts as 0, and pages start at 1. For example, index 25 at ten points per
    // page gives page 25/10+1 = 3.
    m_chart->setPage(qMax(0, index) / m_chart->pointsPerPage() + 1);
}

void ChartPane::groupReset(TrackSlot slot)
{
    const int first = firstSeries(slot);
    // The marker count is taken from the slot's first series and applied to all four of its
    // curves.
    const int n = m_chart->markerSizeCount(first);
    for (int i = 0; i < n; ++i)
        for (int s = first; s < first + 4; ++s)
            m_chart->setMarkerSize(s, i, LineChart::kDefaultMarker);
}

bool ChartPane::inView(int index) const
{
    const double start = m_chart->viewStart();
    // The view start can be fractional after a zoom, so a small tolerance is allowed. For example,
    // a start of 0 with ten points per page accepts indices 0 to 9.
    return index >= start - 1e-9 && index <= start + m_chart->pointsPerPage() - 1 + 1e-9;
}

void ChartPane::HighlightPoint(TrackSlot slot, int index)
{
    // Both groups are reset first, so at most one point across both tracks has enlarged markers.
    groupReset(TrackSlot::Main);
    groupReset(TrackSlot::Compared);
    const int first = firstSeries(slot);
    for (int s = first; s < first + 4; ++s)
        m_chart->setMarkerSize(s, index, 10);
}

void ChartPane::showTrack(TrackSlot slot)
{
    // The markers are reset while the old values are still in place, so the reset covers the old
    // point count.
    groupReset(slot);
    const LoadedTrack &track = m_tracks.track(slot);
    const size_t n = size_t(track.count());
    std::vector<double> depth(n), current(n), e(n), h(n);
    for (size_t i = 0; i < n; ++i) {
        const TrackPoint &p = track.point(int(i));
        depth[i] = p.Glub;
        current[i] = p.Tok;
        e[i] = p.E_Pole;
        h[i] = p.H_Pole;
    }
    const int first = firstSeries(slot);
    m_chart->setValues(first + glubina, std::move(depth));
    m_chart->setValues(first + tok, std::move(current));
    m_chart->setValues(first + epole, std::move(e));
    m_chart->setValues(first + hpole, std::move(h));
    // The compared current curve is set back to blue whenever a non-empty compared track is shown.
    if (slot == TrackSlot::Compared && n > 0)
        m_chart->setSeriesColor(tok_sr, kBlue);
}

void ChartPane::endTrack()
{
    m_chart->undoZoom();
    m_chart->setPage(1);
}

void ChartPane::showFirstPageIfPastEnd(TrackSlot slot)
{
    // The page is kept while its first index is below the point count. For example, page 3 at ten
    // per page starts at index 20. A 20-point track fails that test, so the chart goes back to
    // page 1.
    if ((m_chart->page() - 1) * m_chart->pointsPerPage() < pointCount(slot))
        return;
    m_chart->undoZoom();
    m_chart->setPage(1);
}

int ChartPane::pointCount(TrackSlot slot) const
{
    return m_chart->count(firstSeries(slot));
}

void ChartPane::setMinCover(std::optional<double> metres)
{
    // An empty optional passes through and removes both the line and the red alert from the two
    // depth curves.
    m_chart->setReferenceLine(LineChart::LeftAxis, metres, kRed);
    for (int s : {glubina, glubina_sr})
        m_chart->setAlertBelow(s, metres, kRed);
}

void ChartPane::showCompared(bool shown)
{
    // A compared curve is shown only when both `shown` is true and its measurement's toggle is
    // down.
    for (const Toggle &t : kToggles)
        m_chart->setSeriesVisible(t.series + 4, shown && (m_c.*t.button)->isChecked());
}
