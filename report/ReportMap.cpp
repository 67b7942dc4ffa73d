/*
 * Draws a track map for the report into a painter rectangle: Web Mercator tiles underneath, the
 * compared track in one colour, the main track coloured by depth class, chainage ticks, start and
 * end marks, a north arrow, a scale bar and notes. drawTrackMap merges the extents of both tracks,
 * picks the highest zoom at which they fit 86% of the canvas, centres the canvas on them and maps
 * every position through place into painter units. The tiles are painted into one offscreen image
 * first, then the lines and labels over it. The tick and end labels share a list of taken
 * rectangles, so each later label avoids the earlier ones. The painter state is saved and restored
 * around the whole drawing.
 */
#include "ReportMap.h"

#include "Statistics.h"
#include "StatisticsText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <functional>
#include <cmath>
#include <vector>

namespace {

const QColor kBackground(242, 239, 233); // the page's plain map

// The positions of a track's points as painter coordinates, the points
// without a position left out.
struct Line {
    std::vector<QPointF> points;
    // The track point index lets the depth classes and chainages be looked up for each drawn
    // position.
    std::vector<int> index; // the track's point of each
};

Line lineOf(const LoadedTrack &t, const std::function<QPointF(double, double)> &place)
{
    Line l;
    for (int i = 0; i < t.count(); ++i)
        if (t.hasPosition(t.point(i))) {
            l.points.push_back(place(t.point(i).Lat, t.point(i).Lng));
            l.index.push_back(i);
        }
    return l;
}

// Runs of one colour, each a polyline that starts where the one before ended;
// points nearer than a fraction of a unit to the last one kept add nothing a
// page can show and are left out.
void drawRuns(QPainter &p, const Line &l, const QByteArray &classes, const QColor &plain, qreal width)
{
    if (l.points.empty())
        return;
    const auto colourOf = [&](size_t k) {
        // With no classes every point takes the plain colour; otherwise a point takes the class of
        // its track point, so classes needs one entry per track point.
        return classes.isEmpty() ? plain : depthClassColour(classes[qsizetype(l.index[k])]);
    };
    QPolygonF run;
    QColor runColour = colourOf(0);
    run << l.points[0];
    const auto flush = [&] {
        p.setPen(QPen(runColour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // A run of a single point, such as a track with one position, is drawn as a dot.
        if (run.size() == 1)
            p.drawPoint(run[0]);
        else
            p.drawPolyline(run);
    };
    for (size_t k = 1; k < l.points.size(); ++k) {
        const QColor c = colourOf(k);
        const QPointF d = l.points[k] - run.back();
        // A point of the same colour within 0.4 units (|dx| + |dy|) of the last kept point is
        // dropped; a step of (0.2, 0.1) sums to 0.3 and is skipped. The final point is always
        // kept, so the line reaches its end.
        if (c == runColour && std::abs(d.x()) + std::abs(d.y()) < 0.4 && k + 1 < l.points.size())
            continue;
        run << l.points[k];
        // At a colour change the old run is drawn up to the new point and the new run starts from
        // that same point, so the two runs meet without a gap.
        if (c != runColour) {
            flush();
            run = QPolygonF{l.points[k]};
            runColour = c;
        }
    }
    flush();
}

// A text on a pale box, so that it reads over tiles and the line.
void label(QPainter &p, const QRectF &box, const QString &text)
{
    p.fillRect(box, QColor(255, 255, 255, 215));
    p.setPen(Qt::black);
    p.drawText(box, Qt::AlignCenter, text);
}

QString distanceText(double m)
{
    // From 1000 m the distance is in kilometres: whole when 10 km or over or an exact number of
    // kilometres (2000 gives 2 km), otherwise one decimal (1500 gives 1.5 km). Below 1000 m it is
    // whole metres, except under 1 m.
    return m >= 1000 ? survey::fixed(m / 1000, m >= 10000 || std::fmod(m, 1000) == 0 ? 0 : 1) + QStringLiteral(u" км")
                     : survey::fixed(m, m < 1 ? 1 : 0) + QStringLiteral(u" м");
}

void drawScaleBar(QPainter &p, const QRectF &rect, double metresPerUnit, const QFontMetricsF &fm)
{
    double length = 1;
    // The bar length is the largest 1, 2 or 5 times a power of ten, from 0.1 m up, that fits a
    // quarter of the map width; a quarter worth 730 m gives 500 m.
    const double most = rect.width() / 4 * metresPerUnit;
    for (double base = 0.1; base <= 1e7; base *= 10)
        for (double f : {1.0, 2.0, 5.0})
            if (base * f <= most)
                length = base * f;
    const double w = length / metresPerUnit, h = 4;
    const QPointF at(rect.left() + 10, rect.bottom() - 10 - h);
    const QString text = distanceText(length);
    // The pale box covers both the bar and the text above it, as wide as the wider of the two.
    p.fillRect(QRectF(at.x() - 4, at.y() - fm.height() - 4, std::max(w, fm.horizontalAdvance(text)) + 8,
                      fm.height() + h + 8),
               QColor(255, 255, 255, 215));
    p.setPen(QPen(Qt::black, 0.8));
    p.fillRect(QRectF(at.x(), at.y(), w / 2, h), Qt::black);
    p.fillRect(QRectF(at.x() + w / 2, at.y(), w / 2, h), Qt::white);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(at.x(), at.y(), w, h));
    p.drawText(QRectF(at.x(), at.y() - fm.height() - 1, fm.horizontalAdvance(text) + 2, fm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, text);
}

void drawNorthArrow(QPainter &p, const QRectF &rect, const QFontMetricsF &fm)
{
    const double w = 14, h = 22;
    const QPointF top(rect.right() - 14 - w / 2, rect.top() + 10 + fm.height());
    p.fillRect(QRectF(top.x() - w / 2 - 4, rect.top() + 6, w + 8, h + fm.height() + 8), QColor(255, 255, 255, 215));
    // The arrow is split down its middle into a black left half and a white right half, under the
    // letter at the top right.
    QPolygonF left{top, QPointF(top.x() - w / 2, top.y() + h), QPointF(top.x(), top.y() + h * 0.7)};
    QPolygonF right{top, QPointF(top.x() + w / 2, top.y() + h), QPointF(top.x(), top.y() + h * 0.7)};
    p.setPen(QPen(Qt::black, 0.8));
    p.setBrush(Qt::black);
    p.drawPolygon(left);
    p.setBrush(Qt::white);
    p.drawPolygon(right);
    p.setPen(Qt::black);
    p.drawText(QRectF(top.x() - w, rect.top() + 7, 2 * w, fm.height()), Qt::AlignCenter, QStringLiteral(u"С"));
}

// Where along the line a chainage lies, and the line's direction there.
std::optional<std::pair<QPointF, QPointF>> alongLine(const LoadedTrack &t, const Line &l, double chainage)
{
    // lower_bound needs chainageAt to be non-decreasing along the positioned points.
    if (l.points.size() < 2)
        return std::nullopt;
    // the first positioned point at or after the chainage
    auto it = std::lower_bound(l.index.begin(), l.index.end(), chainage,
                               [&](int i, double c) { return t.chainageAt(i) < c; });
    // A chainage past the last positioned point gives nothing, so no tick is drawn there.
    if (it == l.index.end())
        return std::nullopt;
    size_t k = size_t(it - l.index.begin());
    // A chainage at or before the first point uses the first segment.
    if (k == 0)
        k = 1;
    const double c0 = t.chainageAt(l.index[k - 1]), c1 = t.chainageAt(l.index[k]);
    // The position is interpolated by chainage: with c0 = 100, c1 = 200 and a chainage of 150, f
    // is 0.5, the segment's midpoint. Equal chainages give f = 0.
    const double f = c1 > c0 ? std::clamp((chainage - c0) / (c1 - c0), 0.0, 1.0) : 0;
    const QPointF a = l.points[k - 1], b = l.points[k];
    QPointF d = b - a;
    const double len = std::hypot(d.x(), d.y());
    // For a zero-length segment the direction falls back to east, so the tick across it is
    // vertical.
    if (len < 1e-9)
        d = QPointF(1, 0);
    else
        d /= len;
    return std::make_pair(a + (b - a) * f, d);
}

void drawEnd(QPainter &p, const QPointF &at, const QColor &colour, const QString &text, const QRectF &rect,
             const QFontMetricsF &fm, std::vector<QRectF> &taken)
{
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(colour);
    p.drawEllipse(at, 4.5, 4.5);
    const double w = fm.horizontalAdvance(text) + 6, h = fm.height() + 2;
    // beside the mark, on a side that stays on the map and off what is written
    for (const QPointF off : {QPointF(8, -h / 2), QPointF(-8 - w, -h / 2), QPointF(-w / 2, 7), QPointF(-w / 2, -7 - h)}) {
        const QRectF box(at + off, QSizeF(w, h));
        if (!rect.contains(box))
            continue;
        if (std::any_of(taken.begin(), taken.end(), [&](const QRectF &r) { return r.intersects(box); }))
            continue;
        label(p, box, text);
        taken.push_back(box);
        return;
    }
}

} // namespace

QColor depthClassColour(char depthClass)
{
    switch (depthClass) {
    case 'r':
        return QColor(0xFF, 0x00, 0x00);
    case 'a':
        return QColor(0xFF, 0xA0, 0x00);
    default:
        return QColor(0x00, 0x00, 0xFF);
    }
}

QColor comparedLineColour()
{
    return QColor(0x00, 0xC0, 0x00);
}

double chainageTickStep(double length)
{
    // This picks the smallest 1, 2 or 5 times a power of ten that cuts the length into at most 10
    // steps. For 3700 m it gives 500 (7.4 steps), because 200 would give 18.5 steps.
    for (double base = 1; base < 1e9; base *= 10)
        for (double f : {1.0, 2.0, 5.0})
            if (length / (base * f) <= 10)
                return base * f;
    return 1e9;
}

MapOutcome drawTrackMap(QPainter &p, const QRectF &rect, const MapDrawing &m, double tilePixelsPerUnit)
{
    MapOutcome out;
    p.save();
    p.setClipRect(rect);
    p.fillRect(rect, kBackground);
    QFont font = p.font();
    font.setPointSizeF(6.5);
    p.setFont(font);
    const QFontMetricsF fm(font, p.device());

    // The compared track widens the extent only when the main track has bounds; without the main
    // track's bounds the map shows only the message.
    std::optional<GeoBounds> bounds = m.main ? m.main->bounds() : std::nullopt;
    if (bounds && m.compared && m.compared->bounds()) {
        const GeoBounds &c = *m.compared->bounds();
        bounds->south = std::min(bounds->south, c.south);
        bounds->north = std::max(bounds->north, c.north);
        bounds->west = std::min(bounds->west, c.west);
        bounds->east = std::max(bounds->east, c.east);
    }
    // Without any position only the message and the frame are drawn, and the outcome keeps its
    // defaults.
    if (!bounds) {
        label(p, QRectF(rect.center().x() - 150, rect.center().y() - 10, 300, 20),
              QStringLiteral(u"Нет координат: трассу нельзя показать на карте"));
        p.setClipping(false);
        p.setPen(QPen(Qt::black, 0.8));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect);
        p.restore();
        return out;
    }

    // the canvas in tile pixels, a margin kept free around the line
    const double s = tilePixelsPerUnit;
    // s is tile pixels per painter unit, so with s = 2 a 200 × 100 rect becomes a 400 × 200-pixel
    // canvas.
    const QSizeF canvas(rect.width() * s, rect.height() * s);
    // The zoom is capped at 18 even when the source allows 19, and is 18 when there is no tile
    // source.
    const int maxZoom = std::clamp(m.tiles ? m.tiles->maxZoom : 18, 0, 18);
    // Fitting into 0.86 of the canvas leaves about 7% free on each side.
    const int z = mercator::fitZoom(*bounds, canvas * 0.86, maxZoom);
    out.zoom = z;
    const QPointF nw = mercator::worldPixel(bounds->north, bounds->west, z);
    const QPointF se = mercator::worldPixel(bounds->south, bounds->east, z);
    // origin is the canvas's top-left in world pixels, with the extent's middle at the canvas
    // centre.
    const QPointF origin = (nw + se) / 2 - QPointF(canvas.width() / 2, canvas.height() / 2);
    const auto place = [&](double lat, double lng) {
        return rect.topLeft() + (mercator::worldPixel(lat, lng, z) - origin) / s;
    };

    // tiles, one picture of the canvas: a page then holds one image, not dozens
    const int tiles = 1 << z;
    // Columns may run past the world's edge and are wrapped below, with tiles = 4 turning tx = -1
    // into 3. Rows are clamped instead, since the world does not repeat north or south.
    const int tx0 = int(std::floor(origin.x() / mercator::kTileSize));
    const int tx1 = int(std::floor((origin.x() + canvas.width()) / mercator::kTileSize));
    const int ty0 = std::max(0, int(std::floor(origin.y() / mercator::kTileSize)));
    const int ty1 = std::min(tiles - 1, int(std::floor((origin.y() + canvas.height()) / mercator::kTileSize)));
    QImage picture(QSize(int(std::ceil(canvas.width())), int(std::ceil(canvas.height()))), QImage::Format_RGB32);
    picture.fill(kBackground);
    {
        QPainter tp(&picture);
        tp.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int ty = ty0; ty <= ty1; ++ty)
            for (int tx = tx0; tx <= tx1; ++tx) {
                const int wrapped = ((tx % tiles) + tiles) % tiles;
                const std::optional<QImage> tile = m.tiles && m.tiles->tile ? m.tiles->tile(z, wrapped, ty) : std::nullopt;
                // A missing tile leaves the plain background and is counted for the note.
                if (!tile) {
                    ++out.tilesMissing;
                    continue;
                }
                ++out.tilesShown;
                const QRectF at(tx * mercator::kTileSize - origin.x(), ty * mercator::kTileSize - origin.y(),
                                mercator::kTileSize, mercator::kTileSize);
                tp.drawImage(at, *tile);
            }
    }
    // The canvas image is scaled down by s into the rect.
    p.drawImage(rect, picture);

    // the line
    p.setRenderHint(QPainter::Antialiasing);
    // The compared track is drawn first, so the main track lies on top of it.
    if (m.compared) {
        const Line l = lineOf(*m.compared, place);
        drawRuns(p, l, QByteArray(), comparedLineColour(), 2.0);
    }
    const Line line = lineOf(*m.main, place);
    std::vector<double> depths(size_t(m.main->count()));
    for (int i = 0; i < m.main->count(); ++i)
        depths[size_t(i)] = m.main->point(i).Glub;
    drawRuns(p, line, survey::depthClasses(depths, m.minCover), depthClassColour('b'), 2.6);

    // chainage ticks across the line, labelled where the label has room
    std::vector<QRectF> taken;
    const double length = m.main->length();
    const double step = chainageTickStep(length);
    const QRectF inner = rect.adjusted(2, 2, -2, -2);
    // Ticks sit at multiples of the step and stop 5% of a step short of the end; length 3700 with
    // step 500 gives ticks at 500 to 3500.
    for (double c = step; c < length - step * 0.05; c += step) {
        const auto at = alongLine(*m.main, line, c);
        if (!at)
            continue;
        const QPointF n(-at->second.y(), at->second.x());
        p.setPen(QPen(Qt::black, 1.2));
        p.drawLine(at->first - n * 5, at->first + n * 5);
        const QString text = distanceText(c);
        const double w = fm.horizontalAdvance(text) + 4, h = fm.height();
        for (double side : {1.0, -1.0}) {
            // The label is pushed out along the normal by 9 plus half the box's extent in that
            // direction, one side first and then the other.
            const QPointF centre = at->first + n * side * (9 + std::abs(n.x()) * w / 2 + std::abs(n.y()) * h / 2);
            const QRectF box(centre.x() - w / 2, centre.y() - h / 2, w, h);
            if (!inner.contains(box) ||
                std::any_of(taken.begin(), taken.end(), [&](const QRectF &r) { return r.intersects(box); }))
                continue;
            label(p, box, text);
            taken.push_back(box);
            break;
        }
    }
    // The end mark is placed before the start mark, so the end gets the first pick of the free
    // places.
    if (!line.points.empty()) {
        drawEnd(p, line.points.back(), QColor(200, 0, 0), QStringLiteral(u"Конец"), inner, fm, taken);
        drawEnd(p, line.points.front(), QColor(0, 170, 0), QStringLiteral(u"Начало"), inner, fm, taken);
    }

    drawNorthArrow(p, rect, fm);
    const double centreLat = (bounds->north + bounds->south) / 2;
    // Metres per tile pixel at the centre latitude, times s, gives metres per painter unit.
    drawScaleBar(p, rect, mercator::metresPerPixel(centreLat, z) * s, fm);
    if (out.tilesShown == 0 || out.tilesMissing > 0) {
        const QString note = out.tilesShown == 0 ? QStringLiteral(u"Подложка карты недоступна: нет сохранённых фрагментов")
                                                 : QStringLiteral(u"Подложка карты доступна не для всей области");
        const double w = fm.horizontalAdvance(note) + 8;
        label(p, QRectF(rect.left() + 6, rect.top() + 6, w, fm.height() + 2), note);
    }
    // Attribution is shown only when at least one tile was drawn.
    if (out.tilesShown > 0 && m.tiles && !m.tiles->attribution.isEmpty()) {
        const double w = fm.horizontalAdvance(m.tiles->attribution) + 6;
        label(p, QRectF(rect.right() - w, rect.bottom() - fm.height() - 2, w, fm.height() + 2), m.tiles->attribution);
    }
    p.setClipping(false);
    p.setPen(QPen(Qt::black, 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect);
    p.restore();
    return out;
}
