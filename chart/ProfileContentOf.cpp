/*
 * Collects everything the depth profile draws for a main track. The depths come from the main
 * track's points by chainage, with the shallow sections when a minimum cover is given. When both
 * tracks hold points, the compared track's depths and their deltas come along too, placed at
 * chainages on the main line.
 */
#include "ProfileContentOf.h"

#include "LoadedTrack.h"
#include "Projection.h"
#include "Statistics.h"

#include <cmath>

ProfileContent profileContentOf(const LoadedTrack &main, const LoadedTrack *compared, std::optional<double> minCover)
{
    ProfileContent c;
    std::vector<double> x, y;
    // Only points with a depth and a finite Glub enter, each at its chainage along the main track.
    for (int i = 0; i < main.count(); ++i)
        if (survey::hasDepth(main.point(i)) && std::isfinite(main.point(i).Glub)) {
            x.push_back(main.chainageAt(i));
            y.push_back(main.point(i).Glub);
        }
    c.depth = ProfileSeries(std::move(x), std::move(y));
    c.length = main.length();
    if (minCover) {
        c.minCover = minCover;
        for (const survey::ShallowSection &s : survey::shallowSections(main, *minCover))
            c.shallow.emplace_back(s.from, s.to);
    }
    if (compared && !compared->isEmpty() && !main.isEmpty()) {
        const survey::Comparison cmp = survey::compare(main, *compared);
        std::vector<double> cx, cy, dx, dy;
        for (int i = 0; i < compared->count(); ++i) {
            // The comparison holds one chainage and one delta per compared point. A NaN chainage
            // means the point has no place on the main line, so it drops out of both series.
            const double at = cmp.chainage[size_t(i)];
            if (std::isnan(at))
                continue;
            if (survey::hasDepth(compared->point(i))) {
                cx.push_back(at);
                cy.push_back(compared->point(i).Glub);
            }
            // A placed point may still lack a delta: it keeps its depth but adds nothing to the
            // delta series.
            if (!std::isnan(cmp.delta[size_t(i)])) {
                dx.push_back(at);
                dy.push_back(cmp.delta[size_t(i)]);
            }
        }
        c.compared = ProfileSeries(std::move(cx), std::move(cy));
        c.delta = ProfileSeries(std::move(dx), std::move(dy));
    }
    return c;
}
