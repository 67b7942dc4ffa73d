/*
 * Derives a loaded track's figures: point counts, first and last valid times, depth and current
 * extremes with their chainage, the first point's frequency caption and, given a minimum cover,
 * the shallow sections and their share of the length. depthClasses turns a series of depths into
 * one map colour letter per point against the same minimum.
 */
#include "Statistics.h"

#include "ExportText.h"
#include "TrackFolders.h"

#include <cmath>

namespace survey {

std::optional<QDateTime> pointTime(const TrackPoint &p)
{
    if (!exporttext::hasTime(p))
        return std::nullopt;
    // The year is held as an offset from 2000, and the time is taken as UTC.
    return QDateTime(QDate(2000 + p.Year, p.Month, p.Day), QTime(p.Hours, p.Minutes, p.Seconds), Qt::UTC);
}

std::optional<qint64> Statistics::durationSeconds() const
{
    if (!start || !end)
        return std::nullopt;
    // The result is negative when the last valid time in track order is earlier than the first.
    return start->secsTo(*end);
}

namespace {

// Extremes of the values the filter keeps, with the chainage of each extreme.
template <class Value, class Keep>
std::optional<Extremes> extremes(const LoadedTrack &t, Value value, Keep keep)
{
    std::optional<Extremes> e;
    double sum = 0;
    int n = 0;
    for (int i = 0; i < t.count(); ++i) {
        const TrackPoint &p = t.point(i);
        const double v = value(p);
        // Points the filter drops and non-finite values are skipped, even for the current, where
        // the filter keeps every point.
        if (!keep(p) || !std::isfinite(v))
            continue;
        ++n;
        sum += v;
        if (!e) {
            e = Extremes{v, 0, v, t.chainageAt(i), t.chainageAt(i)};
            continue;
        }
        // Strict comparisons keep the chainage of the first point that reaches each extreme; the
        // mean divides by n, which is at least 1 once e exists.
        if (v < e->min) {
            e->min = v;
            e->minAt = t.chainageAt(i);
        }
        if (v > e->max) {
            e->max = v;
            e->maxAt = t.chainageAt(i);
        }
    }
    if (e)
        e->mean = sum / n;
    return e;
}

} // namespace

QByteArray depthClasses(std::span<const double> depths, std::optional<double> minCover)
{
    // A missing, zero, negative or NaN minimum gives an empty array.
    if (!minCover || !(*minCover > 0))
        return {};
    QByteArray out(qsizetype(depths.size()), '\0');
    char last = 0;
    for (size_t i = 0; i < depths.size(); ++i) {
        const double d = depths[i];
        if (d > 0 && std::isfinite(d))
            last = d < *minCover ? 'r' : d < *minCover + kCloseToMinimum ? 'a' : 'b';
        out[qsizetype(i)] = last;
    }
    // the points before the first reading take its class
    char lead = 'b';
    for (char c : out)
        if (c != 0) {
            lead = c;
            break;
        }
    // With no reading at all, every point stays 'b'.
    for (char &c : out) {
        if (c != 0)
            break;
        c = lead;
    }
    return out;
}

std::vector<ShallowSection> shallowSections(const LoadedTrack &t, double minCover)
{
    std::vector<ShallowSection> out;
    std::optional<ShallowSection> open;
    for (int i = 0; i < t.count(); ++i) {
        const TrackPoint &p = t.point(i);
        if (!hasDepth(p) || !std::isfinite(p.Glub))
            continue; // a gap: the section goes on over it
        // A reading at or deeper than the minimum closes the open section.
        if (p.Glub >= minCover) {
            if (open)
                out.push_back(*open);
            open.reset();
            continue;
        }
        const double c = t.chainageAt(i);
        if (!open) {
            // A section of a single point has length 0.
            open = ShallowSection{i, i, c, c, p.Glub, c, i};
            continue;
        }
        open->last = i;
        open->to = c;
        if (p.Glub < open->minDepth) {
            open->minDepth = p.Glub;
            open->minDepthAt = c;
            open->minDepthPoint = i;
        }
    }
    if (open)
        out.push_back(*open);
    return out;
}

Statistics statistics(const LoadedTrack &t, std::optional<double> minCover)
{
    Statistics s;
    s.points = t.count();
    s.pointsWithoutPosition = t.pointsWithoutPosition();
    s.length = t.length();
    for (const TrackPoint &p : t.points()) {
        if (!hasDepth(p))
            ++s.pointsWithoutDepth;
        if (const auto time = pointTime(p)) {
            if (!s.start)
                s.start = time;
            s.end = time;
        }
    }
    s.depth = extremes(t, [](const TrackPoint &p) { return p.Glub; }, hasDepth);
    s.current = extremes(t, [](const TrackPoint &p) { return p.Tok; }, [](const TrackPoint &) { return true; });
    if (!t.isEmpty())
        s.frequency = frequencyLabel(t.point(0).fr_sel_flag);
    if (minCover && *minCover > 0) {
        s.minCover = minCover;
        s.sections = shallowSections(t, *minCover);
        for (const ShallowSection &section : s.sections)
            s.shallowLength += section.length();
        // A zero track length gives a share of 0 rather than a division by zero.
        s.shallowShare = s.length > 0 ? s.shallowLength / s.length : 0;
    }
    return s;
}

} // namespace survey
