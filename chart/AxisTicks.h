#pragma once

#include <vector>

// Round axis steps and the ticks they give, shared by the charts.
namespace axisticks {

// A step of 1, 2 or 5 times a power of ten giving at most maxLabels labels.
double niceStep(double span, int maxLabels);
// The multiples of step from lo to hi.
std::vector<double> ticks(double lo, double hi, double step);

} // namespace axisticks
