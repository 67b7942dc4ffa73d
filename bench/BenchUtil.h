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

// The memory of a process and every process it started (the web engine's
// page and helper processes): resident, and proportional (each shared page
// counted once, split between the processes that share it), in bytes; and
// the same per process, named by the web engine's --type= or "program".
struct ProcessMemory {
    int pid = 0;
    QString kind;
    long long rssBytes = 0, pssBytes = 0;
};
struct TreeMemory {
    long long rssBytes = 0, pssBytes = 0;
    std::vector<ProcessMemory> processes;
};
// `root` 0: this process.
TreeMemory treeMemory(int root = 0);

// The largest figures treeMemory() gives while it runs, sampled every few
// (`everyMs`) milliseconds on a thread of its own; the processes as they were at the
// proportional peak.
class TreePeak
{
public:
    explicit TreePeak(int root = 0, int everyMs = 5);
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
// The proportional memory of `m`'s processes summed by kind:
// "<prefix>_<kind>_mib" ("gpu-process", "renderer", "zygote", ...).
void printByKind(const char *prefix, const TreeMemory &m);

} // namespace bench
