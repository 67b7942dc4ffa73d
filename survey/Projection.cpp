/*
 * Places each point of a compared walk along the main walk's line and measures how their depths
 * differ. Plane turns latitude and longitude into metres on a flat sheet centred on the main
 * track's bounds. The segments between the main track's consecutive positioned points carry the
 * chainage of each end, and SegmentGrid files them by 50 m cells so each compared point tests only
 * nearby segments. projectOnto gives each compared point a chainage or NaN, DepthAlong
 * interpolates the main depth at that chainage, and compare gathers the differences, their mean,
 * the largest one and the span covered.
 */
#include "Projection.h"

#include "Statistics.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace survey {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Metres east and north of a reference point on a plane tangent there: good to
// far below the 25 m that matters over the extent of a walked line.
struct Plane {
    double lat0 = 0, lng0 = 0, kx = 0, ky = 0;
    explicit Plane(const GeoBounds &b)
    {
        lat0 = (b.south + b.north) / 2;
        lng0 = (b.west + b.east) / 2;
        const double phi = lat0 * std::numbers::pi / 180;
        // WGS84 radii of curvature at the reference latitude
        constexpr double a = 6378137.0, e2 = 0.00669437999014;
        const double w = std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
        // Metres per degree of latitude come from the meridian radius a(1−e²)/w³, and metres per
        // degree of longitude from the radius a/w shrunk by cos φ; at the equator w is 1, giving
        // about 110 574 m and 111 320 m.
        ky = a * (1 - e2) / (w * w * w) * std::numbers::pi / 180;
        kx = a / w * std::cos(phi) * std::numbers::pi / 180;
    }
    std::pair<double, double> operator()(const TrackPoint &p) const
    {
        // The difference is brought into −180…180 so a line across the ±180° meridian stays whole:
        // lng0 179.9 and a point at −179.9 give −359.8, then 0.2 degrees.
        double dLng = p.Lng - lng0;
        if (dLng > 180)
            dLng -= 360;
        else if (dLng < -180)
            dLng += 360;
        return {dLng * kx, (p.Lat - lat0) * ky};
    }
};

struct Segment {
    double ax, ay, bx, by;
    double fromChainage, toChainage;
};

// Segments filed by the square cells of the plane they pass within the
// on-line distance of, so that a point looks only at the segments of its cell.
class SegmentGrid
{
public:
    explicit SegmentGrid(std::vector<Segment> segments) : m_segments(std::move(segments))
    {
        for (int s = 0; s < int(m_segments.size()); ++s) {
            const Segment &g = m_segments[size_t(s)];
            // These are the cells under the segment's box widened by the on-line distance, so any
            // point within 25 m of the segment falls in one of them; a segment from x 0 to 100
            // along y 0 spans cells −1…2 by −1…0, eight cells.
            const long long x0 = cell(std::min(g.ax, g.bx) - kOnLineMetres), x1 = cell(std::max(g.ax, g.bx) + kOnLineMetres);
            const long long y0 = cell(std::min(g.ay, g.by) - kOnLineMetres), y1 = cell(std::max(g.ay, g.by) + kOnLineMetres);
            // A segment whose widened box covers more than 4096 cells is not filed but kept in
            // m_long, which every lookup scans.
            if ((x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCellsPerSegment) {
                m_long.push_back(s); // a jump across the country: looked at by every point
                continue;
            }
            for (long long x = x0; x <= x1; ++x)
                for (long long y = y0; y <= y1; ++y)
                    m_cells[key(x, y)].push_back(s);
        }
    }

    // The nearest segment within the on-line distance: its chainage there.
    double chainageNear(double px, double py) const
    {
        // Starting best at the squared on-line distance admits only segments within 25 m, and one
        // exactly 25 m away still counts because the test is <=.
        double best = kOnLineMetres * kOnLineMetres, chainage = kNaN;
        const auto look = [&](int s) {
            const Segment &g = m_segments[size_t(s)];
            const double dx = g.bx - g.ax, dy = g.by - g.ay, len2 = dx * dx + dy * dy;
            // t is the foot of the perpendicular as a fraction of the segment, clamped so that
            // points beyond an end measure to that end; a zero-length segment measures to its
            // start. At t 0.25 between chainages 100 and 140 m the answer is 110 m.
            double t = len2 > 0 ? ((px - g.ax) * dx + (py - g.ay) * dy) / len2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            const double ex = g.ax + t * dx - px, ey = g.ay + t * dy - py, d2 = ex * ex + ey * ey;
            if (d2 <= best) {
                const double c = g.fromChainage + t * (g.toChainage - g.fromChainage);
                // equally near: the lower chainage, so the answer does not depend on the filing order
                if (d2 < best || std::isnan(chainage) || c < chainage)
                    chainage = c;
                best = d2;
            }
        };
        // Reading only the point's own cell is enough because each filed segment sits in every
        // cell within reach; a segment is either filed or long, never both, so none is tested
        // twice.
        if (const auto it = m_cells.constFind(key(cell(px), cell(py))); it != m_cells.cend())
            for (int s : *it)
                look(s);
        for (int s : m_long)
            look(s);
        return chainage;
    }

private:
    static constexpr double kCell = 50;
    static constexpr long long kMaxCellsPerSegment = 4096;
    static long long cell(double v) { return (long long)std::floor(v / kCell); }
    static quint64 key(long long x, long long y) { return (quint64(quint32(x)) << 32) | quint32(y); }

    std::vector<Segment> m_segments;
    QHash<quint64, std::vector<int>> m_cells;
    std::vector<int> m_long;
};

} // namespace

std::vector<double> projectOnto(const LoadedTrack &main, const LoadedTrack &compared)
{
    // Every compared point starts as NaN and keeps that value unless it has a position within
    // reach of the line; without main bounds nothing is projected.
    std::vector<double> out(size_t(compared.count()), kNaN);
    if (!main.bounds())
        return out;
    const Plane plane(*main.bounds());
    std::vector<Segment> segments;
    int previous = -1;
    for (int i = 0; i < main.count(); ++i) {
        if (!hasPosition(main.point(i)))
            continue;
        // Each segment joins a positioned point to the previous positioned one, so main points
        // without a position are bridged over rather than breaking the line.
        if (previous >= 0) {
            const auto [ax, ay] = plane(main.point(previous));
            const auto [bx, by] = plane(main.point(i));
            segments.push_back({ax, ay, bx, by, main.chainageAt(previous), main.chainageAt(i)});
        } else if (main.count() - main.pointsWithoutPosition() == 1) {
            const auto [ax, ay] = plane(main.point(i)); // a line of one point is that point
            segments.push_back({ax, ay, ax, ay, main.chainageAt(i), main.chainageAt(i)});
        }
        previous = i;
    }
    const SegmentGrid grid(std::move(segments));
    for (int i = 0; i < compared.count(); ++i) {
        const TrackPoint &p = compared.point(i);
        if (!hasPosition(p))
            continue;
        const auto [x, y] = plane(p);
        out[size_t(i)] = grid.chainageNear(x, y);
    }
    return out;
}

DepthAlong::DepthAlong(const LoadedTrack &t)
{
    for (int i = 0; i < t.count(); ++i)
        if (hasDepth(t.point(i)) && std::isfinite(t.point(i).Glub)) {
            m_chainage.push_back(t.chainageAt(i));
            m_depth.push_back(t.point(i).Glub);
        }
}

std::optional<double> DepthAlong::at(double c) const
{
    // The negated range test also rejects a NaN chainage.
    if (m_chainage.empty() || !(c >= m_chainage.front() && c <= m_chainage.back()))
        return std::nullopt;
    const auto after = std::upper_bound(m_chainage.begin(), m_chainage.end(), c);
    // upper_bound reaches the end only when c equals the last chainage, which takes the last
    // depth; otherwise c ≥ front makes j at least 1.
    if (after == m_chainage.end())
        return m_depth.back();
    const size_t j = size_t(after - m_chainage.begin());
    const size_t i = j - 1;
    const double span = m_chainage[j] - m_chainage[i];
    const double t = span > 0 ? (c - m_chainage[i]) / span : 0;
    // Readings of 2.0 and 3.0 m at 10 and 20 m give 2.5 m at 15 m.
    return m_depth[i] + t * (m_depth[j] - m_depth[i]);
}

Comparison compare(const LoadedTrack &main, const LoadedTrack &compared)
{
    Comparison c;
    c.chainage = projectOnto(main, compared);
    c.delta.assign(c.chainage.size(), kNaN);
    const DepthAlong mainDepth(main);
    double lo = 0, hi = 0, sum = 0;
    int deltas = 0;
    for (size_t i = 0; i < c.chainage.size(); ++i) {
        const double at = c.chainage[i];
        if (std::isnan(at))
            continue;
        // lo and hi are seeded by the first point on the line (pointsOnLine still 0), so covered
        // is 0 when no point is on it.
        lo = c.pointsOnLine ? std::min(lo, at) : at;
        hi = c.pointsOnLine ? std::max(hi, at) : at;
        ++c.pointsOnLine;
        const TrackPoint &p = compared.point(int(i));
        const auto there = mainDepth.at(at);
        // A point on the line counts towards pointsOnLine and covered even when no depth
        // difference can be formed for it.
        if (!hasDepth(p) || !std::isfinite(p.Glub) || !there)
            continue;
        const double d = p.Glub - *there;
        c.delta[i] = d;
        sum += d;
        ++deltas;
        // The largest difference is chosen by magnitude but kept with its sign, the first of equal
        // magnitudes winning: −0.4 beats +0.3 and is stored as −0.4. meanDelta is the signed mean,
        // so +0.2 and −0.2 give 0.
        if (!c.maxDelta || std::abs(d) > std::abs(*c.maxDelta)) {
            c.maxDelta = d;
            c.maxDeltaAt = at;
        }
    }
    c.covered = hi - lo;
    if (deltas)
        c.meanDelta = sum / deltas;
    return c;
}

} // namespace survey
