#pragma once

#include "TrackPoint.h"

#include <QString>

#include <functional>
#include <vector>

namespace bench {

// Wall time of one call, in milliseconds.
double timeMs(const std::function<void()> &job);
// The middle of some figures (the upper middle of an even count).
double median(std::vector<double> values);
// Median wall time of `runs` calls, in milliseconds.
double medianMs(int runs, const std::function<void()> &job);

// Peak resident memory of this process so far, in bytes.
long long peakRssBytes();
// Starts the peak anew from the present resident memory.
void resetPeakRss();

// The memory of this process and every process it started (the web engine's
// page and helper processes): resident, and proportional (each shared page
// counted once, split between the processes that share it), in bytes.
struct TreeMemory {
    long long rssBytes = 0, pssBytes = 0;
};
TreeMemory treeMemory();

// The largest figures treeMemory() gives while it runs, sampled every few
// milliseconds on a thread of its own.
class TreePeak
{
public:
    TreePeak();
    ~TreePeak();
    TreeMemory peak() const;

private:
    struct State;
    State *m_state;
};

// A plausible track: `count` points along a line near (lat, lng), about a metre
// apart, with depth, current and field readings that drift as a real line does.
std::vector<TrackPoint> generateTrack(int count, double lat = 53.905266, double lng = 27.553541,
                                      unsigned seed = 1);

void print(const char *name, double value, const char *unit);

} // namespace bench
