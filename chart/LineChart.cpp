/*
 * Draws numeric series against their point index on a white chart, with a bottom axis of indices
 * and up to four vertical axes, and turns mouse, wheel and key input into paging, dragging and
 * point selection. Every change bumps m_generation, mostly through changed(). layout() recomputes
 * the vertical ranges and the plot and data rectangles only when that count or the widget size has
 * moved, and the pixel mappings read that cache. The view is a window of m_pointsPerPage indices
 * starting at m_viewStart; setPage, scrollBy, setViewStart and dragging move it, clampView bounds
 * it, and viewChanged reports it to the scroll bar. render paints the axes, then the clipped
 * reference line and series, then the cursor cross, for the screen and for renderToImage alike.
 */
#include "LineChart.h"

#include "AxisTicks.h"
#include "NumberFormat.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kPad = 11;      // room for a highlighted marker (half-size 10) at the data edges
// Length in pixels of a major tick; minor ticks take half of it.
constexpr int kTick = 4;
constexpr int kLabelGap = 3;

QFont labelFont()
{
    QFont f(QStringLiteral("Times New Roman"));
    // A pixel size keeps the label height the same whatever the screen's resolution.
    f.setPixelSize(13);
    f.setBold(true);
    return f;
}

using axisticks::niceStep;
using axisticks::ticks;

} // namespace

LineChart::LineChart(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus); // a click gives the keys to the chart
    setAutoFillBackground(false);
    for (Axis &a : m_axes)
        a.font = labelFont();
    // These two axes put their ticks and labels to the right of their line; the others put them to
    // the left.
    m_axes[RightAxis].rightSide = true;
    m_axes[CustomAxis1].rightSide = true;
}

int LineChart::addSeries(const QString &title, const QColor &color, int lineWidth, AxisId axis)
{
    Series s;
    s.title = title;
    s.color = color;
    s.lineWidth = lineWidth;
    s.axis = axis;
    m_series.push_back(std::move(s));
    changed();
    // The returned index is the `s` that every other method takes.
    return int(m_series.size()) - 1;
}

void LineChart::append(int s, double y)
{
    // Indices are not checked here: s must be an index returned by addSeries.
    m_series[size_t(s)].y.push_back(y);
    // The generation is bumped without changed(), so the layout is still recomputed at the next
    // paint, but only one update() is queued.
    ++m_generation;
    // A load appends hundreds of thousands of values: one repaint request
    // until the next paint is enough.
    if (!m_repaintAsked) {
        m_repaintAsked = true;
        update();
    }
}

void LineChart::setValues(int s, std::vector<double> y)
{
    m_series[size_t(s)].y = std::move(y);
    changed();
    // A new series length can change the page count, so the scroll bar is told.
    emit viewChanged();
}

void LineChart::setAlertBelow(int s, std::optional<double> limit, const QColor &color)
{
    // Markers whose value is above 0 and below the limit are ringed and filled with alertColor;
    // nullopt switches this off.
    m_series[size_t(s)].alertBelow = limit;
    m_series[size_t(s)].alertColor = color;
    changed();
}

void LineChart::setReferenceLine(AxisId axis, std::optional<double> value, const QColor &color)
{
    // There is one reference line for the whole chart, and each call replaces its axis, value and
    // colour.
    m_referenceAxis = axis;
    m_reference = value;
    m_referenceColor = color;
    changed();
}

void LineChart::clear(int s)
{
    m_series[size_t(s)].y.clear();
    changed();
    emit viewChanged();
}

void LineChart::setSeriesVisible(int s, bool visible)
{
    m_series[size_t(s)].visible = visible;
    changed();
}

void LineChart::setSeriesAxis(int s, AxisId axis)
{
    m_series[size_t(s)].axis = axis;
    changed();
}

void LineChart::setSeriesColor(int s, const QColor &color)
{
    m_series[size_t(s)].color = color;
    changed();
}

void LineChart::setMarkerSize(int s, int index, int halfSize)
{
    if (index < 0)
        return;
    std::vector<int> &sizes = m_series[size_t(s)].markerSizes;
    // The sizes grow only up to the index, and the gaps are filled with the default. For example,
    // setting index 5 on an empty list gives 6 entries, with 0..4 at kDefaultMarker.
    if (size_t(index) >= sizes.size())
        sizes.resize(size_t(index) + 1, kDefaultMarker);
    sizes[size_t(index)] = halfSize;
    changed();
}

int LineChart::markerSize(int s, int index) const
{
    const std::vector<int> &sizes = m_series[size_t(s)].markerSizes;
    return index >= 0 && size_t(index) < sizes.size() ? sizes[size_t(index)] : kDefaultMarker;
}

void LineChart::setAxisOffset(AxisId id, int pixels)
{
    m_axes[id].offset = pixels;
    changed();
}

bool LineChart::axisDrawn(AxisId id) const
{
    if (id == BottomAxis)
        return true;
    bool anyVisible = false;
    for (const Series &s : m_series) {
        if (!s.visible)
            continue;
        anyVisible = true;
        if (s.axis == id)
            return true;
    }
    // With no visible series every axis is drawn, so an empty chart still shows its frame of axes.
    return !anyVisible;
}

void LineChart::setMarginsPercent(int left, int top, int right, int bottom)
{
    m_margins[0] = left;
    m_margins[1] = top;
    m_margins[2] = right;
    m_margins[3] = bottom;
    changed();
}

void LineChart::setPointsPerPage(int n)
{
    // At least one point per page keeps every division by m_pointsPerPage defined. setPage then
    // moves the view to the current page number's new start.
    m_pointsPerPage = std::max(1, n);
    setPage(m_page);
}

int LineChart::maxPointCount() const
{
    int n = 0;
    for (const Series &s : m_series)
        n = std::max(n, int(s.y.size()));
    return n;
}

int LineChart::pageCount() const
{
    const int n = maxPointCount();
    // Ceiling division: 250 points at 100 per page give 3 pages, and no points still give 1.
    return std::max(1, (n + m_pointsPerPage - 1) / m_pointsPerPage);
}

void LineChart::setPage(int page)
{
    // Only the lower bound is applied here; nextPage and the End key cap the page at pageCount
    // themselves.
    m_page = std::max(1, page);
    m_viewStart = double(m_page - 1) * m_pointsPerPage;
    changed();
    emit viewChanged();
}

void LineChart::undoZoom()
{
    // This drops any scroll within the page and returns to the current page's start.
    setPage(m_page);
}

void LineChart::scrollBy(double points)
{
    m_viewStart += points;
    clampView();
    changed();
    emit viewChanged();
}

void LineChart::setViewStart(double start)
{
    // The page is derived from the start: 250 at 100 per page gives floor(2.5) + 1 = 3, and the
    // 1e-9 keeps a start of 200 computed as 199.9999… on page 3.
    m_page = std::clamp(int(std::floor(std::max(0.0, start) / m_pointsPerPage + 1e-9)) + 1, 1, pageCount());
    m_viewStart = start;
    clampView();
    changed();
    emit viewChanged();
}

void LineChart::nextPage()
{
    // A view at 150 with 100 per page is held by page 2, so it goes to page 3, unless that is past
    // the last page.
    const int holding = int(std::floor(m_viewStart / m_pointsPerPage + 1e-9)) + 1;
    setPage(std::min(holding + 1, pageCount()));
}

void LineChart::previousPage()
{
    // A view scrolled into a page goes back to that page's start first.
    setPage(std::max(1, int(std::ceil(m_viewStart / m_pointsPerPage - 1e-9))));
}

void LineChart::clampView()
{
    // never beyond the first or the last point
    const double pageStart = double(m_page - 1) * m_pointsPerPage;
    // The upper bound is the last full page's start, but never below the current page's start, so
    // a partly filled last page can be shown from its start. With 250 points at 100 per page on
    // page 3 that is max(200, 150) = 200.
    const double upper = std::max(pageStart, double(maxPointCount() - m_pointsPerPage));
    m_viewStart = std::clamp(m_viewStart, 0.0, std::max(0.0, upper));
}

void LineChart::setSmooth(bool smooth)
{
    m_smooth = smooth;
    changed();
}

void LineChart::setCursorEnabled(bool enabled)
{
    m_cursor = enabled;
    changed();
}

std::pair<int, int> LineChart::visibleIndexRange() const
{
    // Only whole indices inside the window count. A start of 10.4 at 100 per page gives 11..109;
    // last may lie past a series' end, so callers clamp it.
    const int first = std::max(0, int(std::ceil(m_viewStart - 1e-9)));
    const int last = int(std::floor(m_viewStart + m_pointsPerPage - 1 + 1e-9));
    return {first, last};
}

std::pair<double, double> LineChart::computeRange(AxisId id) const
{
    const auto [first, last] = visibleIndexRange();
    double lo = INFINITY, hi = -INFINITY;
    for (const Series &s : m_series) {
        if (!s.visible || s.axis != id)
            continue;
        const int end = std::min(last, int(s.y.size()) - 1);
        for (int i = first; i <= end; ++i) {
            lo = std::min(lo, s.y[size_t(i)]);
            hi = std::max(hi, s.y[size_t(i)]);
        }
    }
    // An axis with no visible values falls back to 0..1.
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return {0, 1};
    // the reference line is always in view on its axis, beside curves it concerns
    if (m_reference && id == m_referenceAxis) {
        lo = std::min(lo, *m_reference);
        hi = std::max(hi, *m_reference);
    }
    // A single value of 5 becomes 4..6, so yToPixel never divides by a zero span.
    if (lo == hi)
        return {lo - 1, hi + 1};
    return {lo, hi};
}

std::pair<double, double> LineChart::axisRange(AxisId id) const
{
    // The bottom axis spans the index window itself; the vertical ranges come from the cache.
    if (id == BottomAxis)
        return {m_viewStart, m_viewStart + m_pointsPerPage - 1};
    return layout().range[id];
}

void LineChart::changed()
{
    ++m_generation;
    update();
}

const LineChart::Layout &LineChart::layout() const
{
    // The cache is keyed on the generation and the widget size; the data rectangle is the plot
    // inset by kPad on every side.
    if (m_layoutGeneration != m_generation || m_layoutSize != size()) {
        for (int id = LeftAxis; id < AxisCount; ++id)
            m_layout.range[id] = computeRange(AxisId(id));
        m_layout.plot = computePlotRect();
        m_layout.data = QRectF(m_layout.plot).adjusted(kPad, kPad, -kPad, -kPad);
        m_layoutGeneration = m_generation;
        m_layoutSize = size();
    }
    return m_layout;
}

QRect LineChart::plotRect() const
{
    return layout().plot;
}

QRect LineChart::computePlotRect() const
{
    const int w = width(), h = height();
    const QFontMetrics bottomFm(m_axes[BottomAxis].font);
    // Margins are percentages of the widget, so 5% of a width of 1000 px is 50 px.
    const int ml = w * m_margins[0] / 100, mt = h * m_margins[1] / 100;
    const int mr = w * m_margins[2] / 100, mb = h * m_margins[3] / 100;
    const int bottomSpace = kTick + kLabelGap + bottomFm.height() + 2;
    // a row above the plot for what the vertical axes measure
    const int titleSpace = hasVerticalTitles() ? QFontMetrics(m_axes[LeftAxis].font).height() + 2 : 0;
    const int plotHeight = std::max(10, h - mt - mb - bottomSpace - titleSpace);
    // Room for the labels of an axis beside its line, widest label included.
    auto reserve = [&](AxisId id) {
        if (!axisDrawn(id))
            return 0;
        const auto [lo, hi] = computeRange(id);
        const QFontMetrics fm(m_axes[id].font);
        // the same labels as drawn: the data area is the plot less its padding
        const double step = niceStep(hi - lo, std::max(2, (plotHeight - 2 * kPad) / (fm.height() * 2)));
        int widest = 0;
        for (double v : ticks(lo, hi, step))
            widest = std::max(widest, fm.horizontalAdvance(numfmt::formatReal(v)));
        return widest + kTick + kLabelGap + 2;
    };
    // A field axis stands outward of the plot edge: its labels need that much more.
    auto reserveOutward = [&](AxisId id) {
        const int r = reserve(id);
        // A custom axis' room counts from the plot edge: its offset, half its line, one pixel,
        // then its labels.
        return r == 0 ? 0 : m_axes[id].offset + m_axes[id].lineWidth / 2 + 1 + r;
    };
    // Each side takes the larger of the margin plus the inner axis' labels and the custom axis'
    // outward reach, so the two share the space rather than add up.
    const int left = std::max(ml + reserve(LeftAxis), reserveOutward(CustomAxis0));
    const int right = std::max(mr + reserve(RightAxis), reserveOutward(CustomAxis1));
    return QRect(left, mt + titleSpace, std::max(10, w - left - right), plotHeight);
}

QRectF LineChart::dataRect() const
{
    return layout().data;
}

double LineChart::xToPixel(double x) const
{
    const QRectF d = dataRect();
    // The view start maps to the data rectangle's left edge and start + perPage − 1 to its right
    // edge. With 100 per page and 990 px that is 10 px per index; the max keeps one point per page
    // from dividing by zero.
    const double span = std::max(1, m_pointsPerPage - 1);
    return d.left() + (x - m_viewStart) * d.width() / span;
}

double LineChart::pixelToX(double px) const
{
    const QRectF d = dataRect();
    const double span = std::max(1, m_pointsPerPage - 1);
    return m_viewStart + (px - d.left()) * span / std::max(1.0, d.width());
}

double LineChart::yToPixel(AxisId id, double v) const
{
    const Layout &l = layout();
    const QRectF &d = l.data;
    const auto [lo, hi] = l.range[id];
    // lo maps to the bottom and hi to the top, flipped for an inverted axis. computeRange never
    // returns lo == hi, so t is defined.
    const double t = (v - lo) / (hi - lo);
    return m_axes[id].inverted ? d.top() + t * d.height() : d.bottom() - t * d.height();
}

std::optional<std::pair<int, int>> LineChart::hitTest(QPoint p) const
{
    const auto [first, last] = visibleIndexRange();
    // The series are walked from last to first, so the one painted on top wins. The hit radius is
    // the marker's half-size plus 1 px, measured from the rounded centre.
    for (int s = int(m_series.size()) - 1; s >= 0; --s) {
        const Series &ser = m_series[size_t(s)];
        if (!ser.visible)
            continue;
        const int end = std::min(last, int(ser.y.size()) - 1);
        for (int i = first; i <= end; ++i) {
            const double dx = p.x() - std::round(xToPixel(i));
            const double dy = p.y() - std::round(yToPixel(ser.axis, ser.y[size_t(i)]));
            const int r = markerSize(s, i) + 1;
            if (dx * dx + dy * dy <= r * r)
                return std::make_pair(s, i);
        }
    }
    return std::nullopt;
}

void LineChart::drawSeries(QPainter &p, const Series &s, int first, int last) const
{
    const int n = int(s.y.size());
    if (n == 0 || first > n - 1)
        return;
    // The line runs from one index before first to one after last, so it reaches the clip edge;
    // markers are drawn only for first..last.
    const int a = std::max(0, first - 1);             // neighbours outside the page
    const int b = std::min(n - 1, last + 1);          // carry the lines to the edge
    auto pt = [&](int i) { return QPointF(std::round(xToPixel(i)), std::round(yToPixel(s.axis, s.y[size_t(i)]))); };
    p.setPen(QPen(s.color, s.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (b > a) {
        if (m_smooth) {
            // one point more on each side where there is one: the slopes at the edges of the page
            const int from = std::max(0, a - 1), to = std::min(n - 1, b + 1);
            std::vector<QPointF> points;
            points.reserve(size_t(to - from + 1));
            for (int i = from; i <= to; ++i)
                points.push_back(pt(i));
            // The offsets tell monotoneCurve to draw only a..b, while the extra points give it the
            // slopes at those ends.
            p.drawPath(monotoneCurve(points, size_t(a - from), size_t(b - from)));
        } else {
            QPainterPath path(pt(a));
            for (int i = a + 1; i <= b; ++i)
                path.lineTo(pt(i));
            p.drawPath(path);
        }
    }
    p.setPen(QPen(s.color, 1));
    p.setBrush(s.color);
    const int end = std::min(last, n - 1);
    for (int i = first; i <= end; ++i) {
        // The series index is recovered from the element's address, because marker sizes are
        // looked up by index; s must therefore be an element of m_series.
        const int r = markerSize(int(&s - m_series.data()), i);
        const QPointF c = pt(i);
        const double v = s.y[size_t(i)];
        // Zero and negative values are never ringed.
        const bool alert = s.alertBelow && v > 0 && v < *s.alertBelow;
        if (alert) {
            // ringed, so that it is not taken for a point of a curve of that colour
            p.setPen(QPen(Qt::black, 2));
            p.setBrush(s.alertColor);
        }
        p.drawEllipse(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
        if (alert) {
            p.setPen(QPen(s.color, 1));
            p.setBrush(s.color);
        }
    }
}

void LineChart::drawVerticalAxis(QPainter &p, AxisId id, int x) const
{
    const Axis &a = m_axes[id];
    const QRect plot = plotRect();
    const QRectF d = dataRect();
    const QFontMetrics fm(a.font);
    p.setPen(QPen(a.lineColor, a.lineWidth, a.lineStyle, Qt::FlatCap));
    p.drawLine(x, plot.top(), x, plot.bottom());
    const auto [lo, hi] = layout().range[id];
    // This is the same label-count formula as in computePlotRect and axisLabels, so the reserved
    // width fits the labels drawn here.
    const double step = niceStep(hi - lo, std::max(2, int(d.height()) / (fm.height() * 2)));
    const int dir = a.rightSide ? 1 : -1;
    // Ticks start just outside the axis line, half its width plus one pixel away, going left for a
    // left-side axis and right for a right-side one.
    const int edge = x + dir * (a.lineWidth / 2 + 1);
    p.setFont(a.font);
    const std::vector<double> major = ticks(lo, hi, step);
    for (double v : major) {
        const int y = int(std::round(yToPixel(id, v)));
        p.setPen(QPen(a.tickColor, 1));
        p.drawLine(edge, y, edge + dir * kTick, y);
        p.setPen(a.labelColor);
        p.drawText(labelRect(id, v), Qt::AlignLeft | Qt::AlignVCenter, numfmt::formatReal(v));
    }
    if (a.minorTicks > 0) {
        p.setPen(QPen(a.minorTickColor, 1));
        // For example, step 10 with 4 minor ticks gives 2. Multiples of 2 that fall on major ticks
        // get a half-length tick drawn over the major one.
        const double minor = step / (a.minorTicks + 1);
        for (double v : ticks(lo, hi, minor)) {
            const int y = int(std::round(yToPixel(id, v)));
            p.drawLine(edge, y, edge + dir * (kTick / 2), y);
        }
    }
}

int LineChart::axisX(AxisId id) const
{
    const QRect plot = plotRect();
    const Axis &a = m_axes[id];
    const int base = a.rightSide ? plot.right() : plot.left();
    // Custom axes move outward by their offset, leftward on the left and rightward on the right;
    // LeftAxis and RightAxis stay on the plot edge.
    return (id == CustomAxis0 || id == CustomAxis1) ? base + (a.rightSide ? a.offset : -a.offset) : base;
}

std::vector<double> LineChart::axisLabels(AxisId id) const
{
    if (id == BottomAxis || !axisDrawn(id))
        return {};
    const auto [lo, hi] = layout().range[id];
    const QFontMetrics fm(m_axes[id].font);
    // These are the values drawVerticalAxis labels; the list is empty for the bottom axis and for
    // undrawn axes.
    return ticks(lo, hi, niceStep(hi - lo, std::max(2, int(dataRect().height()) / (fm.height() * 2))));
}

QRect LineChart::labelRect(AxisId id, double v) const
{
    const Axis &a = m_axes[id];
    const QFontMetrics fm(a.font);
    const int dir = a.rightSide ? 1 : -1;
    const int edge = axisX(id) + dir * (a.lineWidth / 2 + 1);
    const int y = int(std::round(yToPixel(id, v)));
    const int tw = fm.horizontalAdvance(numfmt::formatReal(v));
    // A right-side label starts after the tick and the gap, a left-side one ends there; both are
    // centred vertically on the tick.
    const int tx = a.rightSide ? edge + kTick + kLabelGap : edge - kTick - kLabelGap - tw;
    return QRect(tx, y - fm.height() / 2, tw + 1, fm.height());
}

void LineChart::drawBottomAxis(QPainter &p) const
{
    const Axis &a = m_axes[BottomAxis];
    const QRect plot = plotRect();
    const QFontMetrics fm(a.font);
    const auto [first, last] = visibleIndexRange();
    p.setFont(a.font);
    // Every index in the window gets a tick and a label; indices mapped outside the plot are
    // skipped.
    for (int i = first; i <= last; ++i) {
        const int x = int(std::round(xToPixel(i)));
        if (x < plot.left() || x > plot.right())
            continue;
        if (a.grid) {
            p.setPen(QPen(a.gridColor, 1, Qt::DashLine));
            p.drawLine(x, plot.top(), x, plot.bottom());
        }
        p.setPen(QPen(a.tickColor, 1));
        p.drawLine(x, plot.bottom() + 1, x, plot.bottom() + kTick);
        const QString text = QString::number(i);
        const int tw = fm.horizontalAdvance(text);
        p.setPen(a.labelColor);
        p.drawText(QRect(x - tw / 2, plot.bottom() + kTick + kLabelGap, tw + 1, fm.height()), Qt::AlignCenter, text);
    }
    p.setPen(QPen(a.lineColor, a.lineWidth, a.lineStyle, Qt::FlatCap));
    p.drawLine(plot.left(), plot.bottom(), plot.right(), plot.bottom());
}

bool LineChart::hasVerticalTitles() const
{
    for (AxisId id : {LeftAxis, RightAxis, CustomAxis0, CustomAxis1})
        if (axisDrawn(id) && !m_axes[id].title.isEmpty())
            return true;
    return false;
}

void LineChart::drawTitles(QPainter &p) const
{
    // The vertical axes' titles in a row above the plot, each in its axis'
    // colour: the left ones from the left edge, outer first, the right ones up
    // to the right edge, outer last, so that they never cover each other.
    const QRect plot = plotRect();
    const QFontMetrics fm(m_axes[LeftAxis].font);
    // The row sits just above the plot, in the space computePlotRect reserved through
    // hasVerticalTitles. Widths use the left axis' font metrics for every title.
    const int y = plot.top() - fm.height() - 1;
    // one side's titles from `x` on, leftward (dir -1) or rightward (dir 1)
    const auto row = [&](std::initializer_list<AxisId> ids, int x, int dir) {
        for (AxisId id : ids) {
            const Axis &a = m_axes[id];
            if (!axisDrawn(id) || a.title.isEmpty())
                continue;
            p.setFont(a.font);
            p.setPen(a.labelColor);
            const int w = fm.horizontalAdvance(a.title);
            const int left = dir > 0 ? x : x - w;
            p.drawText(QRect(left, y, w + 1, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, a.title);
            // The next title goes 12 px beyond this one's width.
            x += dir * (w + 12);
        }
    };
    row({CustomAxis0, LeftAxis}, 2, 1);
    row({CustomAxis1, RightAxis}, width() - 2, -1);
    // what the bottom axis counts, left of its labels
    const Axis &b = m_axes[BottomAxis];
    if (!b.title.isEmpty()) {
        const QFontMetrics bfm(b.font);
        p.setFont(b.font);
        p.setPen(b.labelColor);
        // The box runs from x = 2 to 8 px short of the plot, so the title ends just left of the
        // index labels.
        p.drawText(QRect(2, plot.bottom() + kTick + kLabelGap, std::max(0, plot.left() - 8), bfm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, b.title);
    }
}

void LineChart::drawAxes(QPainter &p) const
{
    drawTitles(p);
    drawBottomAxis(p);
    for (AxisId id : {LeftAxis, RightAxis, CustomAxis0, CustomAxis1}) {
        if (!axisDrawn(id))
            continue;
        drawVerticalAxis(p, id, axisX(id));
    }
}

void LineChart::render(QPainter &p) const
{
    // Shapes and text are drawn without antialiasing, with hard pixel edges, on screen and in
    // renderToImage alike.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.fillRect(QRect(0, 0, width(), height()), Qt::white);
    const QRect plot = plotRect();
    const auto [first, last] = visibleIndexRange();
    drawAxes(p);
    p.save();
    // The reference line and curves are clipped to the plot plus one pixel right and below; the
    // axes, painted before, are not.
    p.setClipRect(plot.adjusted(0, 0, 1, 1));
    if (m_reference && axisDrawn(m_referenceAxis)) {
        const double y = std::round(yToPixel(m_referenceAxis, *m_reference));
        p.setPen(QPen(m_referenceColor, 2, Qt::DashLine));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    for (const Series &s : m_series)
        if (s.visible)
            drawSeries(p, s, first, last);
    p.restore();
    // m_mouse is set by mouseMoveEvent and cleared by leaveEvent, so the cross disappears when the
    // pointer leaves.
    if (m_cursor && m_mouse && plot.contains(*m_mouse)) {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.drawLine(m_mouse->x(), plot.top(), m_mouse->x(), plot.bottom());
        p.drawLine(plot.left(), m_mouse->y(), plot.right(), m_mouse->y());
    }
}

void LineChart::paintEvent(QPaintEvent *)
{
    // Clearing the flag lets the next append queue a repaint again.
    m_repaintAsked = false;
    QPainter p(this);
    render(p);
}

QImage LineChart::renderToImage() const
{
    QImage img(size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    render(p);
    return img;
}

void LineChart::mousePressEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    // A press on a marker emits its series and index and goes no further; otherwise a left press
    // inside the plot records where a drag starts.
    if (const auto hit = hitTest(pos)) {
        emit pointPressed(hit->first, hit->second);
        return; // a press that selects starts no scrolling
    }
    if (e->button() == Qt::LeftButton && plotRect().contains(pos)) {
        m_dragFrom = pos;
        m_dragStart = m_viewStart;
    }
}

void LineChart::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    m_mouse = pos;
    if (m_dragFrom && (e->buttons() & Qt::LeftButton)) {
        const double perPoint = dataRect().width() / std::max(1, m_pointsPerPage - 1);
        // The view moves against the pointer. At 10 px per index, dragging 50 px right moves the
        // start 5 indices earlier; the update() below repaints.
        m_viewStart = m_dragStart - (pos.x() - m_dragFrom->x()) / std::max(1e-9, perPoint);
        clampView();
        ++m_generation;
        emit viewChanged();
    }
    update();
    // The signal carries the pixel position and the fractional index under it.
    emit pointerMoved(pos.x(), pos.y(), pixelToX(pos.x()));
}

void LineChart::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    changed();
}

void LineChart::mouseReleaseEvent(QMouseEvent *)
{
    m_dragFrom.reset();
}

void LineChart::wheelEvent(QWheelEvent *e)
{
    // A page per notch of 120 eighths of a degree; a touchpad's small steps add up.
    m_wheelRest += e->angleDelta().y();
    while (m_wheelRest <= -120) {
        m_wheelRest += 120;
        nextPage();
    }
    while (m_wheelRest >= 120) {
        m_wheelRest -= 120;
        previousPage();
    }
    e->accept();
}

void LineChart::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Left:
        // The arrow keys do not move the view; they only ask a listener to step by one point.
        emit stepRequested(-1);
        break;
    case Qt::Key_Right:
        emit stepRequested(1);
        break;
    case Qt::Key_PageDown:
        nextPage();
        break;
    case Qt::Key_PageUp:
        previousPage();
        break;
    case Qt::Key_Home:
        setPage(1);
        break;
    case Qt::Key_End:
        setPage(pageCount());
        break;
    default:
        // Other keys go to QWidget and are not accepted here.
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
}

void LineChart::leaveEvent(QEvent *)
{
    emit pointerLeft();
    m_mouse.reset();
    // The repaint erases the cursor cross.
    update();
}

// The curve passes through points[from..to] as cubic pieces whose control points sit a third of
// the x interval along each end's slope. An out-of-range index or fewer than two points in the
// range gives an empty path.
QPainterPath monotoneCurve(const std::vector<QPointF> &points, size_t from, size_t to)
{
    QPainterPath path;
    if (from >= points.size() || to >= points.size() || to <= from)
        return path;
    auto secant = [&](size_t k) { // slope from point k to k+1
        const double dx = points[k + 1].x() - points[k].x();
        // A vertical step (dx 0) counts as slope 0.
        return dx != 0 ? (points[k + 1].y() - points[k].y()) / dx : 0.0;
    };
    // The slope at a point: none at a peak, a trough or a flat, else the
    // harmonic mean of the two secants, at most twice the smaller, which
    // keeps each piece within its two values; one secant at the ends.
    auto slope = [&](size_t i) {
        if (i == 0)
            return secant(0);
        if (i + 1 == points.size())
            return secant(i - 1);
        const double d0 = secant(i - 1), d1 = secant(i);
        if (d0 * d1 <= 0)
            return 0.0;
        // For example, secants 1 and 3 give 2·1·3 / 4 = 1.5.
        return 2 * d0 * d1 / (d0 + d1);
    };
    path.moveTo(points[from]);
    double m0 = slope(from);
    for (size_t k = from; k < to; ++k) {
        const double m1 = slope(k + 1);
        const QPointF p0 = points[k], p1 = points[k + 1];
        const double h = (p1.x() - p0.x()) / 3;
        path.cubicTo(QPointF(p0.x() + h, p0.y() + m0 * h), QPointF(p1.x() - h, p1.y() - m1 * h), p1);
        m0 = m1;
    }
    return path;
}
