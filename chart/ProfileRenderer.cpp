/*
 * Draws a track's depth profile by chainage into any painter and area, so the same drawing can go
 * to a widget or a page. ProfileSeries keeps points sorted by x, with a minimum and maximum per
 * block, so the extremes of a range are cheap. setContent fixes one depth scale and the delta
 * scale, then shows the whole length; setView narrows the chainage window. paint lays out the
 * plot, draws the backgrounds, grid, delta, compared and main lines clipped to it, then the frame
 * and the labels; xOf and chainageAt convert between chainage and x in that plot.
 */
#include "ProfileRenderer.h"

#include "AxisTicks.h"
#include "NumberFormat.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numeric>

const QColor ProfileRenderer::kMain(0, 0, 0);
const QColor ProfileRenderer::kCompared(0, 150, 0);
const QColor ProfileRenderer::kDelta(170, 0, 170);
const QColor ProfileRenderer::kShallow(255, 200, 200);
const QColor ProfileRenderer::kBand(120, 160, 230, 70);
const QColor ProfileRenderer::kMinCover(220, 0, 0);
const QColor ProfileRenderer::kSurface(140, 90, 40);

ProfileSeries::ProfileSeries(std::vector<double> x, std::vector<double> y)
{
    // Pairs beyond the shorter vector are dropped. Unsorted input is reordered by a stable sort on
    // x, so points sharing a chainage keep their given order.
    const size_t n = std::min(x.size(), y.size());
    if (!std::is_sorted(x.begin(), x.begin() + n)) {
        std::vector<size_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return x[a] < x[b]; });
        m_x.reserve(n);
        m_y.reserve(n);
        for (size_t i : order) {
            m_x.push_back(x[i]);
            m_y.push_back(y[i]);
        }
    } else {
        m_x.assign(x.begin(), x.begin() + n);
        m_y.assign(y.begin(), y.begin() + n);
    }
    // Each run of kBlock values gets its minimum and maximum; the last run may be shorter.
    for (size_t b = 0; b < n; b += kBlock) {
        const auto [lo, hi] = std::minmax_element(m_y.begin() + b, m_y.begin() + std::min(n, b + kBlock));
        m_blockMin.push_back(*lo);
        m_blockMax.push_back(*hi);
    }
}

size_t ProfileSeries::lowerBound(double c) const
{
    return size_t(std::lower_bound(m_x.begin(), m_x.end(), c) - m_x.begin());
}

// Works over the half-open range [first, last), with last cut to the size; an empty range gives
// nullopt. A block that starts on a boundary and fits whole is read from its summary, the rest
// point by point. With kBlock = B, [3, 3B + 1) reads 3 to B - 1 singly, then two block summaries,
// then 3B.
std::optional<std::pair<double, double>> ProfileSeries::extremes(size_t first, size_t last) const
{
    last = std::min(last, m_y.size());
    if (first >= last)
        return std::nullopt;
    double lo = m_y[first], hi = m_y[first];
    size_t i = first;
    while (i < last) {
        if (i % kBlock == 0 && i + kBlock <= last) {
            lo = std::min(lo, m_blockMin[i / kBlock]);
            hi = std::max(hi, m_blockMax[i / kBlock]);
            i += kBlock;
        } else {
            lo = std::min(lo, m_y[i]);
            hi = std::max(hi, m_y[i]);
            ++i;
        }
    }
    return std::make_pair(lo, hi);
}

ProfileRenderer::ProfileRenderer()
{
    m_font = QFont(QStringLiteral("DejaVu Sans"));
    m_font.setPixelSize(11);
}

void ProfileRenderer::setContent(ProfileContent content)
{
    m_content = std::move(content);
    // One depth scale for the whole line: zooming never rescales the depths.
    double deepest = m_content.minCover.value_or(0);
    for (const ProfileSeries *s : {&m_content.depth, &m_content.compared})
        if (const auto e = s->extremes())
            deepest = std::max(deepest, e->second);
    // The deepest value, at least 0.1, gets 10% headroom and is rounded up to whole steps. For
    // deepest 2.3 the span is 2.53, and if niceStep gives 0.5, m_depthMax is ceil(5.06) * 0.5 = 3.
    // The minimum cover counts as a depth, so its line shares this scale.
    const double step = axisticks::niceStep(std::max(deepest, 0.1) * 1.1, 5);
    m_depthMax = std::ceil(std::max(deepest, 0.1) * 1.1 / step) * step;
    m_deltaMax = 0;
    // Largest delta magnitude on either side of zero; 0 when there are no deltas.
    if (const auto e = m_content.delta.extremes())
        m_deltaMax = std::max(std::abs(e->first), std::abs(e->second));
    showWhole();
}

void ProfileRenderer::showWhole()
{
    m_from = 0;
    // A zero-length track still gets a window of 1, so the chainage mapping never divides by zero.
    m_to = std::max(1.0, m_content.length);
}

bool ProfileRenderer::isWhole() const
{
    return m_from <= 0 && m_to >= std::max(1.0, m_content.length);
}

void ProfileRenderer::setView(double from, double to)
{
    const double whole = std::max(1.0, m_content.length);
    // The span is kept between 1 and the whole length, then the window is shifted back inside.
    // With a whole of 100, setView(90, 130) keeps the span of 40 and gives 60 to 100.
    double span = std::clamp(to - from, 1.0, whole);
    from = std::clamp(from, 0.0, whole - span);
    m_from = from;
    m_to = from + span;
}

QRectF ProfileRenderer::plotRect(const QRectF &area) const
{
    const QFontMetricsF fm(m_font);
    // Margins come from the font: the left one for depth labels, the right one wide only when
    // deltas exist, and the top and bottom ones for the title row and the chainage labels.
    const double left = fm.horizontalAdvance(QStringLiteral("00,00")) + 10;
    const double right = m_content.delta.empty() ? 12 : fm.horizontalAdvance(QStringLiteral("-0,00")) + 10;
    const double top = fm.height() + 6, bottom = fm.height() + 8;
    return area.adjusted(left, top, -right, -bottom);
}

double ProfileRenderer::xOf(double chainage, const QRectF &plot) const
{
    return plot.left() + (chainage - m_from) / (m_to - m_from) * plot.width();
}

double ProfileRenderer::chainageAt(double x, const QRectF &plot) const
{
    return m_from + (x - plot.left()) / std::max(1.0, plot.width()) * (m_to - m_from);
}

void ProfileRenderer::drawSeries(QPainter &p, const ProfileSeries &s, const QRectF &plot, double lo, double hi,
                                 bool down, const QColor &color, qreal width) const
{
    if (s.empty())
        return;
    const auto yOf = [&](double v) {
        const double t = (v - lo) / (hi - lo);
        return down ? plot.top() + t * plot.height() : plot.bottom() - t * plot.height();
    };
    // the points in view and one beyond each side, which carry the line to the edges
    const size_t first = s.lowerBound(m_from) == 0 ? 0 : s.lowerBound(m_from) - 1;
    // last is exclusive, so it still takes the first point at or beyond m_to.
    const size_t last = std::min(s.size(), s.lowerBound(m_to) + 1);
    const int columns = std::max(1, int(std::ceil(plot.width())));
    QPolygonF line;
    // With more than two points per pixel column, each column becomes one vertical stroke. For
    // example, 10,000 points over 500 columns go by column, while 900 are joined directly.
    const bool byColumn = last - first > size_t(2 * columns);
    if (!byColumn) {
        // few enough to join one by one
        for (size_t i = first; i < last; ++i)
            line << QPointF(xOf(s.x(i), plot), yOf(s.y(i)));
    } else {
        // each pixel column: from the extreme the line comes in at to the other
        size_t i = first;
        // Column c takes the points before the chainage at its right pixel edge. The extra pass,
        // where c equals columns, takes all that remain.
        for (int c = 0; c <= columns && i < last; ++c) {
            const double end = chainageAt(plot.left() + c + 1, plot);
            size_t j = c == columns ? last : std::min(last, s.lowerBound(end));
            if (j <= i)
                continue;
            // The range is non-empty here, so e holds a value. The stroke goes from the minimum's
            // y to the maximum's, a single point when they coincide.
            const auto e = s.extremes(i, j);
            const double x = plot.left() + c + 0.5;
            const double y1 = yOf(e->first), y2 = yOf(e->second);
            line << QPointF(x, y1);
            if (y2 != y1)
                line << QPointF(x, y2);
            i = j;
        }
    }
    p.save();
    // A line down every pixel column: a thin pen without smoothing keeps the
    // rasteriser on its quick way (a wide one strokes thousands of overlaps),
    // and the columns leave no gap to smooth.
    if (byColumn)
        p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(color, byColumn ? 1.0 : width, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);
    p.restore();
}

void ProfileRenderer::paint(QPainter &p, const QRectF &area) const
{
    p.save();
    p.setFont(m_font);
    p.fillRect(area, Qt::white);
    const QRectF plot = plotRect(area);
    const QFontMetricsF fm(m_font);
    // One depth label is asked for per 1.6 text lines of plot height, and never fewer than 2.
    const double depthStep = axisticks::niceStep(m_depthMax, std::max(2, int(plot.height() / (fm.height() * 1.6))));
    // Depth 0 is the top edge and m_depthMax the bottom: depths grow downward.
    const auto depthY = [&](double d) { return plot.top() + d / m_depthMax * plot.height(); };

    p.save();
    p.setClipRect(plot);
    // the shallow sections and the chart's page behind everything
    for (const auto &[from, to] : m_content.shallow) {
        const double x1 = xOf(from, plot), x2 = xOf(to, plot);
        // Each section is widened by a pixel on each side and given at least 2 pixels, so a short
        // one stays visible over a long view.
        p.fillRect(QRectF(x1 - 1, plot.top(), std::max(2.0, x2 - x1 + 2), plot.height()), kShallow);
    }
    if (m_band) {
        const double x1 = xOf(m_band->first, plot), x2 = xOf(m_band->second, plot);
        p.fillRect(QRectF(x1, plot.top(), std::max(2.0, x2 - x1), plot.height()), kBand);
    }
    // grid
    const double xStep = axisticks::niceStep(m_to - m_from,
                                             std::max(2, int(plot.width() / (fm.horizontalAdvance(QStringLiteral("00 000")) * 1.6))));
    p.setPen(QPen(QColor(215, 215, 215), 1, Qt::DotLine));
    for (double c : axisticks::ticks(m_from, m_to, xStep))
        p.drawLine(QPointF(xOf(c, plot), plot.top()), QPointF(xOf(c, plot), plot.bottom()));
    // Depth grid lines start one step down, because the surface line takes depth 0.
    for (double d : axisticks::ticks(depthStep, m_depthMax, depthStep))
        p.drawLine(QPointF(plot.left(), depthY(d)), QPointF(plot.right(), depthY(d)));
    if (m_content.minCover && !m_content.depth.empty()) {
        p.setPen(QPen(kMinCover, 1.5, Qt::DashLine));
        p.drawLine(QPointF(plot.left(), depthY(*m_content.minCover)), QPointF(plot.right(), depthY(*m_content.minCover)));
    }
    if (!m_content.delta.empty()) {
        // Deltas use a range symmetric about zero with 10% headroom, with zero at mid-height; when
        // every delta is 0 the range is ±1.
        const double hi = m_deltaMax > 0 ? m_deltaMax * 1.1 : 1;
        p.setPen(QPen(kDelta, 1, Qt::DotLine));
        const double zero = plot.bottom() - 0.5 * plot.height();
        p.drawLine(QPointF(plot.left(), zero), QPointF(plot.right(), zero));
        drawSeries(p, m_content.delta, plot, -hi, hi, false, kDelta, 1.2);
    }
    if (m_content.depth.empty() && m_content.compared.empty()) {
        p.setPen(QColor(130, 130, 130));
        p.drawText(plot, Qt::AlignCenter, QStringLiteral(u"Профиль глубины трассы появится после её загрузки"));
    }
    // The compared line goes first, so the main line lies on top where they cross.
    drawSeries(p, m_content.compared, plot, 0, m_depthMax, true, kCompared, 1.5);
    drawSeries(p, m_content.depth, plot, 0, m_depthMax, true, kMain, 1.5);
    if (m_marker) {
        p.setPen(QPen(QColor(255, 0, 0), 1.5));
        const double x = xOf(*m_marker, plot);
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    p.restore();

    // the surface, the frame and the labels
    p.setPen(QPen(kSurface, 2));
    p.drawLine(plot.topLeft(), plot.topRight());
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.topLeft(), plot.bottomLeft());
    p.setPen(Qt::black);
    // Depth labels include 0 and end 4 pixels left of the plot, each centred on its grid line.
    for (double d : axisticks::ticks(0, m_depthMax, depthStep)) {
        const QString t = numfmt::formatReal(d);
        p.drawText(QRectF(area.left(), depthY(d) - fm.height() / 2, plot.left() - area.left() - 4, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, t);
    }
    p.drawText(QRectF(area.left() + 2, area.top() + 1, area.width() / 2, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               depthTitle());
    for (double c : axisticks::ticks(m_from, m_to, xStep)) {
        const double x = xOf(c, plot);
        // Chainage labels are rounded to three decimals and pushed inside the area at its edges.
        const QString t = numfmt::formatReal(std::round(c * 1000) / 1000);
        const double w = fm.horizontalAdvance(t);
        p.drawText(QRectF(std::clamp(x - w / 2, area.left(), area.right() - w), plot.bottom() + 3, w + 1, fm.height()),
                   Qt::AlignCenter, t);
    }
    const QString xTitle = QStringLiteral(u"Пикет, м");
    p.drawText(QRectF(area.right() - fm.horizontalAdvance(xTitle) - 4, area.top() + 1, fm.horizontalAdvance(xTitle) + 2,
                      fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, xTitle);
    if (!m_content.delta.empty()) {
        const double hi = m_deltaMax > 0 ? m_deltaMax * 1.1 : 1;
        p.setPen(kDelta);
        // Labels mark the largest delta magnitude, zero and its negative, placed by the same
        // mapping as the delta line. With no nonzero delta they read ±1/1.1, rounded.
        for (double v : {-hi / 1.1, 0.0, hi / 1.1}) {
            const double y = plot.bottom() - (v + hi) / (2 * hi) * plot.height();
            p.drawText(QRectF(plot.right() + 3, y - fm.height() / 2, area.right() - plot.right() - 3, fm.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, numfmt::formatReal(std::round(v * 100) / 100));
        }
        const double w = fm.horizontalAdvance(deltaTitle());
        p.drawText(QRectF(area.center().x() - w / 2, area.top() + 1, w + 1, fm.height()), Qt::AlignCenter, deltaTitle());
    }
    p.restore();
}
