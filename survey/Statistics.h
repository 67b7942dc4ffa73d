#pragma once

#include "LoadedTrack.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <span>
#include <vector>

// What a survey says of a track: its figures, where it lies too shallow, and
// how a second walk of the same line compares. Pure functions of the loaded
// tracks, shared by the window, the command line and the report.
namespace survey {

// A point has a depth reading when its depth is above 0.
inline bool hasDepth(const TrackPoint &p)
{
    return p.Glub > 0;
}

struct Extremes {
    double min = 0, mean = 0, max = 0;
    double minAt = 0, maxAt = 0; // chainage of the first point of the minimum and maximum
};

// A run of consecutive points whose depth reading is below the minimum cover;
// points without a reading inside it neither end it nor start one.
struct ShallowSection {
    int first = 0, last = 0;    // its first and last point below the minimum
    double from = 0, to = 0;    // their chainage, metres
    double length() const { return to - from; }
    double minDepth = 0;        // the shallowest reading, metres
    double minDepthAt = 0;      // and its chainage
    int minDepthPoint = 0;
};

struct Statistics {
    int points = 0;
    int pointsWithoutPosition = 0;
    int pointsWithoutDepth = 0;
    double length = 0; // metres
    std::optional<QDateTime> start, end; // the first and last valid times, UTC
    std::optional<qint64> durationSeconds() const;
    std::optional<Extremes> depth;   // over the points with a depth reading
    std::optional<Extremes> current; // over every point
    std::optional<QString> frequency; // the caption of the first point's generator frequency

    // With a minimum cover.
    std::optional<double> minCover;
    std::vector<ShallowSection> sections;
    double shallowLength = 0;
    double shallowShare = 0; // of the length, 0 … 1
};

// A minimum cover of 0 or none checks nothing.
Statistics statistics(const LoadedTrack &track, std::optional<double> minCover = std::nullopt);
std::vector<ShallowSection> shallowSections(const LoadedTrack &track, double minCover);

// Inside this much above the minimum cover a depth is close to it.
inline constexpr double kCloseToMinimum = 0.2;

// One letter a point for the map's colours: 'r' below the minimum, 'a' within
// kCloseToMinimum above it, 'b' deeper. A point without a reading takes the
// class of the reading before it (the first readings' for those before any).
// Empty without a minimum.
QByteArray depthClasses(std::span<const double> depths, std::optional<double> minCover);

// The time of a point, when it holds a valid one.
std::optional<QDateTime> pointTime(const TrackPoint &p);

} // namespace survey
