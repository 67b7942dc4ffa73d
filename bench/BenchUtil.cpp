/*
 * Collects the measuring tools the benchmarks share: the median wall time of repeated calls, this
 * process's peak resident memory, a made-up track, result lines of the form "name: value unit",
 * and the memory of a whole process tree. treeMemory reads /proc to link each process to its
 * parent and keeps those whose ancestry reaches the root. For each of those it sums Rss and Pss
 * from smaps_rollup. TreePeak calls treeMemory again and again on its own thread until it is
 * destroyed. It keeps the largest resident total and the snapshot taken at the largest
 * proportional total, and peak() joins the two.
 */
#include "BenchUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMap>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <atomic>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace bench {

double timeMs(const std::function<void()> &job)
{
    QElapsedTimer timer;
    timer.start();
    job();
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Sorting and then taking index size/2 gives the upper middle: {4,1,3,2} sorts to 1,2,3,4, and
    // index 2 holds 3.
    return values[values.size() / 2];
}

double medianMs(int runs, const std::function<void()> &job)
{
    // Each run is timed alone, so a single slow run shifts the median much less than it would
    // shift a mean.
    std::vector<double> t;
    for (int i = 0; i < runs; ++i)
        t.push_back(timeMs(job));
    return median(std::move(t));
}

long long peakRssBytes()
{
    // VmHWM rather than ru_maxrss: the latter keeps the parent's peak across
    // fork and exec, so a fresh process would report the parent's.
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        long long kb = -1;
        // Only the line that begins "VmHWM:" makes sscanf return 1; if no such line turns up, kb
        // stays -1 and the getrusage figure is used instead.
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %lld kB", &kb) == 1)
                break;
        std::fclose(f);
        if (kb >= 0)
            return kb * 1024;
    }
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    // On Linux ru_maxrss is in kilobytes, hence the factor 1024.
    return static_cast<long long>(u.ru_maxrss) * 1024;
}

void resetPeakRss()
{
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        // Writing "5" to clear_refs resets the kernel's high-water mark to the present resident
        // size; if the file cannot be opened, the peak is simply left as it was.
        std::fputs("5", f);
        std::fclose(f);
    }
}

std::vector<TrackPoint> generateTrack(int count, double lat, double lng, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<TrackPoint> points(static_cast<size_t>(count), TrackPoint{});
    double depth = 1.2, current = 150.0;
    for (int i = 0; i < count; ++i) {
        TrackPoint &p = points[size_t(i)];
        // Points are one second apart from 08:30:00: i = 5400 gives 30600 + 5400 = 36000 s, which
        // is 10:00:00.
        const int seconds = 8 * 3600 + 30 * 60 + i;
        p.Hours = uint8_t(seconds / 3600 % 24);
        p.Minutes = uint8_t(seconds / 60 % 60);
        p.Seconds = uint8_t(seconds % 60);
        p.Day = 21;
        p.Month = 10;
        p.Year = 14;
        // Instrument positions come as ten-thousandths of a minute.
        const double la = lat + i * 0.000009, lo = lng + i * 0.000006 + 0.00002 * std::sin(i / 50.0);
        // 600000 is 60 minutes × 10000, so rounding here keeps a whole number of ten-thousandths
        // of a minute.
        p.Lat = std::round(la * 600000.0) / 600000.0;
        p.Lng = std::round(lo * 600000.0) / 600000.0;
        // Depth and current follow random walks held to 0.3–4.0 and 5–900; a fixed seed repeats
        // the same track.
        depth = std::clamp(depth + 0.01 * noise(rng), 0.3, 4.0);
        current = std::clamp(current + 2.0 * noise(rng), 5.0, 900.0);
        p.Glub = std::round(depth * 1000.0) / 1000.0;
        p.Tok = std::round(current * 1000.0) / 1000.0;
        p.E_Pole = int32_t(std::clamp(3000.0 + 800.0 * std::sin(i / 40.0) + 50 * noise(rng), 0.0, 65535.0));
        // The field falls with the square of depth: depth 1.0 gives about 20000, depth 2.0 about
        // 5000.
        p.H_Pole = int32_t(std::clamp(20000.0 / (depth * depth) + 100 * noise(rng), 0.0, 65535.0));
        p.fr_sel_flag = 2;
        // The battery value drops by one every 100 points (i = 250 gives 3698), and A_Sel cycles
        // through 1200–1206.
        p.Bat = 3700 - i / 100;
        p.A_Sel = 1200 + i % 7;
        p.Us_Sel = 3;
    }
    return points;
}

void print(const char *name, double value, const char *unit)
{
    std::printf("%s: %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

void printByKind(const char *prefix, const TreeMemory &m)
{
    // A QMap keeps the kinds sorted, so the lines come out in alphabetical order.
    QMap<QString, long long> byKind;
    for (const ProcessMemory &p : m.processes)
        byKind[p.kind] += p.pssBytes;
    for (auto it = byKind.cbegin(); it != byKind.cend(); ++it)
        print(QStringLiteral("%1_%2_mib").arg(QLatin1String(prefix), it.key()).toLatin1().constData(),
              it.value() / 1048576.0, "MiB");
}

} // namespace bench

namespace bench {

TreeMemory treeMemory(int root)
{
    // parents from /proc/<pid>/stat; resident and proportional sizes from smaps_rollup
    QHash<int, int> parent;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The command name in parentheses may itself contain spaces or ')', so the split begins
        // after the last ')'. fields[0] is then the state and fields[1] the parent pid.
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() > 1)
            parent.insert(pid, fields[1].toInt());
    }
    const int top = root > 0 ? root : int(getpid());
    TreeMemory m;
    for (auto it = parent.cbegin(); it != parent.cend(); ++it) {
        int p = it.key();
        // A pid missing from the map reads as parent 0, which ends the walk. The root itself
        // matches with no hops, and processes more than 16 levels down are left out.
        for (int hops = 0; p > 1 && p != top && hops < 16; ++hops)
            p = parent.value(p, 0);
        if (p != top)
            continue;
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(it.key()));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        ProcessMemory one;
        one.pid = it.key();
        for (const QByteArray &line : rollup.readAll().split('\n')) {
            // simplified() collapses the padding, so "Rss:     1234 kB" splits into "Rss:",
            // "1234", "kB".
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() < 2)
                continue;
            if (f[0] == "Rss:")
                one.rssBytes += f[1].toLongLong() * 1024;
            else if (f[0] == "Pss:")
                one.pssBytes += f[1].toLongLong() * 1024;
        }
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(it.key()));
        one.kind = QStringLiteral("program");
        if (cmdline.open(QIODevice::ReadOnly))
            for (const QByteArray &arg : cmdline.readAll().split('\0'))
                if (arg.startsWith("--type="))
                    one.kind = QString::fromLatin1(arg.mid(7));
        m.rssBytes += one.rssBytes;
        m.pssBytes += one.pssBytes;
        m.processes.push_back(one);
    }
    return m;
}

struct TreePeak::State {
    std::atomic<bool> stop{false};
    std::atomic<long long> rss{0};
    TreeMemory atPeak; // guarded by `lock`
    std::mutex lock;
    std::thread thread;
};

TreePeak::TreePeak(int root, int everyMs) : m_state(new State)
{
    // The thread gets its own copy of the State pointer; the destructor joins it before deleting,
    // so the pointer outlives every use.
    m_state->thread = std::thread([s = m_state, root, everyMs] {
        while (!s->stop) {
            TreeMemory now = treeMemory(root);
            // This thread is the only writer of rss, so a separate load and store cannot lose a
            // larger value.
            if (now.rssBytes > s->rss)
                s->rss = now.rssBytes;
            {
                const std::lock_guard<std::mutex> hold(s->lock);
                // The whole snapshot is replaced only when the proportional total grows, so its
                // processes are those seen at that peak.
                if (now.pssBytes > s->atPeak.pssBytes)
                    s->atPeak = std::move(now);
            }
            // stop is checked only after the sleep, so destruction can wait up to everyMs plus one
            // /proc scan.
            std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
        }
    });
}

TreePeak::~TreePeak()
{
    // Set stop, then join, then delete: freeing the state before the join would leave the thread
    // using freed memory.
    m_state->stop = true;
    m_state->thread.join();
    delete m_state;
}

TreeMemory TreePeak::peak() const
{
    // The lock keeps the thread from replacing atPeak while it is being copied.
    const std::lock_guard<std::mutex> hold(m_state->lock);
    TreeMemory m = m_state->atPeak;
    m.rssBytes = m_state->rss; // the resident peak may come at another moment
    return m;
}

} // namespace bench
