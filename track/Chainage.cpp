#include "Chainage.h"

#include "LoadedTrack.h"

#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <numbers>

namespace chainage {
namespace {

constexpr double kA = 6378137.0;             // WGS84 semi-major axis, metres
constexpr double kF = 1 / 298.257223563;     // flattening
constexpr double kE2 = kF * (2 - kF);        // first eccentricity squared
constexpr double kRad = std::numbers::pi / 180;

// A step is measured on the plane of the ellipsoid's curvature at its middle
// latitude. Its error against the geodesic grows as (d/R)² tan²φ / 24: below
// a thousandth of a millimetre per kilometre for steps up to 1 km below 70°
// of latitude. Longer steps, and any near the poles, take the exact geodesic.
constexpr double kPlaneMaxMetres = 1000;
constexpr double kPlaneMaxCos = 0.342; // cos 70°

struct Position {
    double phi, lambda, sinPhi, cosPhi;
};

Position position(double lat, double lng)
{
    const double phi = lat * kRad;
    return {phi, lng * kRad, std::sin(phi), std::cos(phi)};
}

double exact(double lat1, double lng1, double lat2, double lng2)
{
    double s12 = 0;
    GeographicLib::Geodesic::WGS84().Inverse(lat1, lng1, lat2, lng2, s12);
    return s12;
}

// NaN where the plane is not good enough.
double onPlane(const Position &a, const Position &b)
{
    double dLambda = b.lambda - a.lambda;
    if (dLambda > std::numbers::pi)
        dLambda -= 2 * std::numbers::pi;
    else if (dLambda < -std::numbers::pi)
        dLambda += 2 * std::numbers::pi;
    const double dPhi = b.phi - a.phi;
    // The middle latitude's sine and cosine from the ends' without more
    // trigonometry: the sums point along the middle angle.
    const double s = a.sinPhi + b.sinPhi, c = a.cosPhi + b.cosPhi;
    const double r = std::sqrt(s * s + c * c);
    if (!(r > 0))
        return std::nan("");
    const double sinM = s / r, cosM = c / r;
    if (cosM < kPlaneMaxCos)
        return std::nan("");
    const double w2 = 1 - kE2 * sinM * sinM;
    const double w = std::sqrt(w2);
    const double n = kA / w;                  // prime vertical radius
    const double m = kA * (1 - kE2) / (w2 * w); // meridional radius
    const double north = m * dPhi, east = n * cosM * dLambda;
    const double d = std::sqrt(north * north + east * east);
    return d <= kPlaneMaxMetres ? d : std::nan("");
}

} // namespace

double stepMetres(double lat1, double lng1, double lat2, double lng2)
{
    const double d = onPlane(position(lat1, lng1), position(lat2, lng2));
    return std::isnan(d) ? exact(lat1, lng1, lat2, lng2) : d;
}

std::vector<double> along(std::span<const TrackPoint> points)
{
    std::vector<double> out(points.size());
    double total = 0;
    bool havePrevious = false;
    Position previous{};
    const TrackPoint *previousPoint = nullptr;
    for (size_t i = 0; i < points.size(); ++i) {
        const TrackPoint &p = points[i];
        if (hasPosition(p)) {
            const Position here = position(p.Lat, p.Lng);
            if (havePrevious) {
                double d = onPlane(previous, here);
                if (std::isnan(d))
                    d = exact(previousPoint->Lat, previousPoint->Lng, p.Lat, p.Lng);
                if (std::isfinite(d))
                    total += d;
            }
            previous = here;
            previousPoint = &p;
            havePrevious = true;
        }
        out[i] = total;
    }
    return out;
}

} // namespace chainage
