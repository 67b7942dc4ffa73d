/*
 * Builds a loaded track: at construction it works out each point's chainage, the box around the
 * positioned points, and how many points lack a position.
 */
#include "LoadedTrack.h"

#include "Chainage.h"

#include <algorithm>
#include <cmath>

bool hasPosition(const TrackPoint &p)
{
    if (p.Lat == 0 && p.Lng == 0)
        return false;
    return std::isfinite(p.Lat) && std::isfinite(p.Lng) && std::fabs(p.Lat) <= 90 && std::fabs(p.Lng) <= 180;
}

// m_chainage is declared after m_points, so points() already sees the moved-in vector here.
LoadedTrack::LoadedTrack(TrackPoints points, QString path, QString description)
    : m_points(std::move(points)), m_path(std::move(path)), m_description(std::move(description)),
      m_chainage(chainage::along(this->points()))
{
    for (const TrackPoint &p : m_points) {
        if (!hasPosition(p)) {
            ++m_withoutPosition;
            continue;
        }
        // The first positioned point seeds the box, and later ones only widen it.
        if (!m_bounds) {
            m_bounds = GeoBounds{p.Lat, p.Lng, p.Lat, p.Lng};
            continue;
        }
        GeoBounds &b = *m_bounds;
        b.south = std::min(b.south, p.Lat);
        b.north = std::max(b.north, p.Lat);
        b.west = std::min(b.west, p.Lng);
        b.east = std::max(b.east, p.Lng);
    }
}
