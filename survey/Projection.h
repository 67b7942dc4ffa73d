#pragma once

#include "LoadedTrack.h"

#include <optional>
#include <vector>

namespace survey {

// A compared point farther than this from the main line is not on it.
inline constexpr double kOnLineMetres = 25;

// Where each point of one walk lies along another walk's line: the main line's
// chainage at the nearest point of its nearest segment, or NaN for a point
// without a position or farther than kOnLineMetres from the line.
std::vector<double> projectOnto(const LoadedTrack &main, const LoadedTrack &compared);

// The main track's depth at a chainage, linear between the nearest points on
// either side that have a depth reading; none beyond the first or last of them.
class DepthAlong
{
public:
    explicit DepthAlong(const LoadedTrack &track);
    std::optional<double> at(double chainage) const;

private:
    std::vector<double> m_chainage, m_depth;
};

struct Comparison {
    std::vector<double> chainage; // of each compared point on the main line (NaN: not on it)
    std::vector<double> delta;    // compared depth − main depth there, metres (NaN: none)
    int pointsOnLine = 0;
    double covered = 0;           // the largest minus the smallest chainage on the line
    std::optional<double> meanDelta;
    std::optional<double> maxDelta; // the largest |Δ|, with its sign
    double maxDeltaAt = 0;
};

Comparison compare(const LoadedTrack &main, const LoadedTrack &compared);

} // namespace survey
