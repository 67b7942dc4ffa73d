#pragma once

#include "TrackPoint.h"

#include <QString>

#include <optional>
#include <span>
#include <vector>

// The most points a track holds in the program: a track synchronisation
// delivers always fits; a longer file loads its first points only.
inline constexpr int MaxTrackPoints = 100000;

// Which of the two loaded tracks: the main one or the one laid beside it.
enum class TrackSlot { Main = 0, Compared = 1 };

// A point of a loaded track, as the program names it everywhere: the views
// agree on it, and only a map page turns it into a text of its own.
struct PointRef {
    TrackSlot slot = TrackSlot::Main;
    int index = 0;
    bool operator==(const PointRef &) const = default;
};

// A point has a place on the earth: not Lat and Lng both 0 (no satellite fix),
// and within the ranges of a latitude and a longitude.
bool hasPosition(const TrackPoint &p);

// The extent of the positions of a track, in degrees.
struct GeoBounds {
    double south = 0, west = 0, north = 0, east = 0;
};

// One track as it was read from its file: the points, where they came from,
// and what follows from their positions, worked out once at load.
class LoadedTrack
{
public:
    LoadedTrack() = default;
    LoadedTrack(TrackPoints points, QString path, QString description);

    static bool hasPosition(const TrackPoint &p) { return ::hasPosition(p); }

    int count() const { return int(m_points.size()); }
    bool isEmpty() const { return m_points.empty(); }
    std::span<const TrackPoint> points() const { return {m_points.data(), m_points.size()}; }
    const TrackPoint &point(int index) const { return m_points[size_t(index)]; }
    bool contains(int index) const { return index >= 0 && index < count(); }

    // The file the points were read from.
    const QString &path() const { return m_path; }
    const QString &description() const { return m_description; }
    void setDescription(const QString &text) { m_description = text; }

    // Metres along the line from the first point, one per point, rising.
    const std::vector<double> &chainage() const { return m_chainage; }
    double chainageAt(int index) const { return m_chainage[size_t(index)]; }
    double length() const { return m_chainage.empty() ? 0 : m_chainage.back(); }
    // None while no point has a position.
    const std::optional<GeoBounds> &bounds() const { return m_bounds; }
    int pointsWithoutPosition() const { return m_withoutPosition; }

private:
    TrackPoints m_points;
    QString m_path;
    QString m_description;
    std::vector<double> m_chainage;
    std::optional<GeoBounds> m_bounds;
    int m_withoutPosition = 0;
};
