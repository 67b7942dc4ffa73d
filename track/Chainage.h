#pragma once

#include "TrackPoint.h"

#include <span>
#include <vector>

// Distance along a track on the WGS84 ellipsoid.
namespace chainage {

// Metres between two positions in degrees, as the shortest path on the
// ellipsoid (within a micrometre per metre of it).
double stepMetres(double lat1, double lng1, double lat2, double lng2);

// Metres from the first point to each point, summed step by step. A point
// without a position adds nothing and takes the chainage of the point before
// it; the next step is measured from the last point that had one.
std::vector<double> along(std::span<const TrackPoint> points);

} // namespace chainage
