/*
 * Picks a round axis step and lists the values it lands on between two bounds. niceStep supplies
 * the step that ticks then walks, and the 1e-9 slacks keep a bound that sits on a multiple from
 * being lost to rounding.
 */
#include "AxisTicks.h"

#include <cmath>

namespace axisticks {

double niceStep(double span, int maxLabels)
{
    if (span <= 0 || maxLabels < 1)
        return 1;
    const double raw = span / maxLabels;
    // For example, span 730 with 5 labels gives raw 146 and p 100, and the first multiple reaching
    // 146 is 2 × 100 = 200.
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw)
            return m * p;
    return 10 * p;
}

std::vector<double> ticks(double lo, double hi, double step)
{
    std::vector<double> out;
    if (!(step > 0) || !std::isfinite(lo) || !std::isfinite(hi))
        return out;
    const double first = std::ceil(lo / step - 1e-9) * step;
    for (int k = 0; k < 1000; ++k) {
        const double v = first + k * step;
        if (v > hi + step * 1e-9)
            break;
        out.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
    }
    return out;
}

} // namespace axisticks
