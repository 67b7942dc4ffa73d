// An emulated instrument behind the seven functions of the HID library, for
// the demo and the tests. It answers "s", "v", "a", "0" and track numbers from
// a thread of its own, as fast as possible or at one report per millisecond.
#include "HID_Intf.h"
#include "ReplyLayout.h"
#include "SimScenario.h"
#include "TravikSimControl.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A queued 64-byte payload; first marks the report before which the scenario's first-report delay
// applies.
struct Report {
    uint8_t payload[64];
    bool first = false; // the first report of a reply
};

// Stands in for the instrument behind the HID interface. One mutex guards the scenario, plug
// state, open index, write log and report queue. A worker thread pops queued reports and calls the
// input handler outside the lock, and an optional timer thread plugs and unplugs at scenario
// times. Writes turn commands into queued replies. configure stops both threads, resets everything
// and starts them again.
class Simulator
{
public:
    Simulator() { configure(initialScenario()); }
    ~Simulator() { stopThreads(); }

    void configure(const SimScenario &scenario)
    {
        // Threads are stopped first, so no report of the old scenario is delivered after the
        // reset.
        stopThreads();
        std::lock_guard lock(m_mutex);
        m_scenario = scenario;
        m_attached = scenario.attached;
        m_open = -1;
        m_written.clear();
        m_queue.clear();
        m_delivered = 0;
        m_stop = false;
        m_worker = std::thread([this] { deliver(); });
        // The timer thread exists only when a plug or unplug time is given.
        if (scenario.attachAfterMs >= 0 || scenario.detachAfterMs >= 0)
            m_timer = std::thread([this, a = scenario.attachAfterMs, d = scenario.detachAfterMs] { plug(a, d); });
    }

    uint8_t scan()
    {
        std::lock_guard lock(m_mutex);
        // Other devices are listed first, then the matching ones while attached. OtherDevices 2
        // and Devices 1 give 3, with index 2 being the instrument.
        const int n = m_scenario.otherDevices + (m_attached ? m_scenario.devices : 0);
        return uint8_t(std::min(n, 255));
    }

    void info(uint8_t index, uint8_t *record)
    {
        std::memset(record, 0, HID_DEVICE_RECORD_SIZE);
        std::lock_guard lock(m_mutex);
        uint16_t vid = 0x046d, pid = 0xc52b;
        QByteArray name = "USB Receiver";
        // Indices below OtherDevices get a fixed foreign identity; every other index gets the
        // scenario's identity.
        if (index >= m_scenario.otherDevices) {
            vid = m_scenario.vendorId;
            pid = m_scenario.productId;
            name = m_scenario.productName;
        }
        record[HID_RECORD_VENDOR_ID] = uint8_t(vid);
        record[HID_RECORD_VENDOR_ID + 1] = uint8_t(vid >> 8);
        record[HID_RECORD_PRODUCT_ID] = uint8_t(pid);
        record[HID_RECORD_PRODUCT_ID + 1] = uint8_t(pid >> 8);
        const int len = int(std::min<qsizetype>(name.size(), 255));
        record[HID_RECORD_PRODUCT_NAME] = uint8_t(len);
        std::memcpy(record + HID_RECORD_PRODUCT_NAME + 1, name.constData(), size_t(len));
    }

    void open(uint8_t index)
    {
        std::lock_guard lock(m_mutex);
        const int count = m_scenario.otherDevices + (m_attached ? m_scenario.devices : 0);
        m_openError = m_scenario.openDenied ? HID_OPEN_DENIED : 0;
        // Only the index of a listed matching device opens. OpenDenied sets the error and leaves
        // nothing open.
        m_open = (index >= m_scenario.otherDevices && index < count && !m_scenario.openDenied) ? index : -1;
    }

    int openError()
    {
        std::lock_guard lock(m_mutex);
        return m_openError;
    }

    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = -1;
        // Pending reports are dropped, but one the worker has already taken may still arrive.
        m_queue.clear();
    }

    void write(const HIDReport &report)
    {
        std::unique_lock lock(m_mutex);
        // Every write is logged, even with no device open, so the test controls can read it back.
        m_written.push_back(report);
        if (m_open < 0)
            return;
        const char *p = reinterpret_cast<const char *>(report.data + 1);
        // The command is the payload up to its first zero byte, at most 64 bytes.
        const QByteArray command(p, qstrnlen(p, 64));
        answer(command);
        lock.unlock();
        // Notified after unlocking, so the worker can take the mutex at once.
        m_wake.notify_all();
    }

    void setInputHandler(void (*h)(HIDReport)) { m_input.store(h); }
    void setChangeHandler(void (*h)()) { m_change.store(h); }

    void setAttached(bool attached)
    {
        {
            std::lock_guard lock(m_mutex);
            m_attached = attached;
            if (!attached) {
                m_open = -1; // unplugged: nothing more comes
                m_queue.clear();
            }
        }
        // Called outside the lock, so a handler that calls back into the simulator, such as scan,
        // does not wait on a mutex this thread still holds.
        if (auto h = m_change.load())
            h();
    }

    int writtenCount()
    {
        std::lock_guard lock(m_mutex);
        return int(m_written.size());
    }

    void writtenReport(int i, uint8_t *out)
    {
        std::lock_guard lock(m_mutex);
        if (i >= 0 && i < int(m_written.size()))
            std::memcpy(out, m_written[size_t(i)].data, 65);
    }

    long long delivered() const { return m_delivered.load(); }

    void waitIdle()
    {
        std::unique_lock lock(m_mutex);
        // Idle means the queue is empty and the worker is not between taking a report and
        // finishing with it.
        m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    }

private:
    static SimScenario initialScenario()
    {
        // The TRAVIK_SIM_SCENARIO path wins. Otherwise travik-sim.ini is looked for beside the
        // loaded library file that holds this code. A file that cannot be opened gives the default
        // scenario.
        QByteArray path = qgetenv("TRAVIK_SIM_SCENARIO");
        if (path.isEmpty()) {
            Dl_info dl;
            if (dladdr(reinterpret_cast<void *>(&HIDscanForDevices), &dl) && dl.dli_fname) {
                path = QByteArray(dl.dli_fname);
                path = path.left(path.lastIndexOf('/') + 1) + "travik-sim.ini";
            }
        }
        QFile f(QString::fromLocal8Bit(path));
        return f.open(QIODevice::ReadOnly) ? SimScenario::parse(f.readAll()) : SimScenario{};
    }

    void queueText(const QByteArray &data)
    {
        const size_t before = m_queue.size();
        for (qsizetype pos = 0; pos < data.size(); pos += 64) {
            Report r{};
            // Each 64 bytes of data make one report, the last padded with zeros, so 157 bytes give
            // three reports followed by the marker.
            std::memcpy(r.payload, data.constData() + pos, size_t(std::min<qsizetype>(64, data.size() - pos)));
            m_queue.push_back(r);
        }
        // A reply with no data is only the marker.
        if (!m_scenario.noEndMarker) {
            Report marker{};
            std::memcpy(marker.payload, "MESSAGE END", 11);
            m_queue.push_back(marker);
        }
        // The first flag goes on this reply's first report, which for empty data is the marker.
        // With NoEndMarker and no data, nothing is queued.
        if (m_queue.size() > before)
            m_queue[before].first = true;
    }

    void answer(const QByteArray &command)
    {
        // The first matching device answers with Serial and every later one with Serial2, so with
        // no other devices, index 1 gets Serial2.
        const QByteArray serial = m_open >= m_scenario.otherDevices + 1 ? m_scenario.serial2 : m_scenario.serial;
        if (command == "s") {
            // Replies have fixed sizes: the serial is padded with zeros or cut to 10 bytes, the
            // version to 4, the running minutes go out as 4 bytes low byte first, and the track
            // count as decimal text in 5 bytes.
            queueText(serial.leftJustified(10, '\0', true));
        } else if (command == "v") {
            queueText(m_scenario.version.leftJustified(4, '\0', true));
        } else if (command == "a") {
            const uint32_t t = uint32_t(m_scenario.runningMinutes);
            const char le[4] = {char(t), char(t >> 8), char(t >> 16), char(t >> 24)};
            queueText(QByteArray(le, 4));
        } else if (command == "0") {
            QByteArray count = m_scenario.hasCountReply ? m_scenario.countReply
                                                        : QByteArray::number(qsizetype(m_scenario.tracks.size()));
            queueText(count.leftJustified(5, '\0', true));
        } else {
            bool ok = false;
            const int n = command.toInt(&ok);
            // Track numbers start at 1. Anything else, an unknown command included, gets an empty
            // reply, which is the marker alone.
            if (ok && n >= 1 && n <= int(m_scenario.tracks.size())) {
                const SimTrack &t = m_scenario.tracks[size_t(n - 1)];
                QByteArray reply = t.header + t.records;
                if (m_scenario.oversizeReply || t.oversize)
                    reply.resize(qsizetype(replies::kMaxReplyReports + 10) * 64, '\0');
                queueText(reply);
            } else {
                queueText({});
            }
        }
    }

    void deliver()
    {
        using clock = std::chrono::steady_clock;
        auto next = clock::now();
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            m_busy = true;
            const Report r = m_queue.front();
            m_queue.pop_front();
            const bool paced = m_scenario.paced;
            // Only stop ends this wait early. Notifications from write on the same condition
            // variable do not cut it short, since the predicate checks m_stop alone.
            if (r.first && m_scenario.firstReportDelayMs > 0) {
                // the instrument thinking before it answers
                if (m_wake.wait_for(lock, std::chrono::milliseconds(m_scenario.firstReportDelayMs),
                                    [this] { return m_stop; }))
                    return;
                if (m_open < 0) { // pulled out or closed meanwhile: the reply never comes
                    m_busy = false;
                    m_idle.notify_all();
                    continue;
                }
            }
            const long long limit = m_scenario.stopAfterReports;
            // Once the delivered count reaches StopAfterReports, reports are still taken from the
            // queue but dropped. The count runs across all replies since the last configure.
            const bool silent = limit >= 0 && m_delivered.load() >= limit;
            // The lock is released for the sleep and the handler, so writes, closes and unplugging
            // can go on while a report is delivered.
            lock.unlock();
            if (!silent) {
                if (paced) {
                    // At most one report a millisecond, with no burst to catch up after an idle
                    // spell, since next never falls behind now.
                    next = std::max(next + std::chrono::milliseconds(1), clock::now());
                    std::this_thread::sleep_until(next);
                }
                HIDReport report{};
                std::memcpy(report.data + 1, r.payload, 64);
                if (auto h = m_input.load())
                    h(report);
                ++m_delivered;
            }
            lock.lock();
            m_busy = false;
            // Idle waiters are woken only once the queue has run dry.
            if (m_queue.empty())
                m_idle.notify_all();
        }
    }

    void plug(int attachAfterMs, int detachAfterMs)
    {
        const auto start = std::chrono::steady_clock::now();
        struct Step {
            int at;
            bool attach;
        };
        std::vector<Step> steps;
        if (attachAfterMs >= 0)
            steps.push_back({attachAfterMs, true});
        if (detachAfterMs >= 0)
            steps.push_back({detachAfterMs, false});
        // Steps run in time order whatever they do. With detach at 200 and attach at 500, the
        // device is unplugged first and plugged in again later.
        std::sort(steps.begin(), steps.end(), [](Step a, Step b) { return a.at < b.at; });
        for (const Step &s : steps) {
            std::unique_lock lock(m_mutex);
            // Deadlines count from the thread's start; stop ends the wait and the thread at once.
            if (m_timerStop.wait_until(lock, start + std::chrono::milliseconds(s.at), [this] { return m_stop; }))
                return;
            lock.unlock();
            setAttached(s.attach);
        }
    }

    void stopThreads()
    {
        {
            std::lock_guard lock(m_mutex);
            // Set under the lock, so a thread between testing its predicate and starting to wait
            // cannot miss it.
            m_stop = true;
        }
        m_wake.notify_all();
        m_timerStop.notify_all();
        if (m_worker.joinable())
            m_worker.join();
        if (m_timer.joinable())
            m_timer.join();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle, m_timerStop;
    SimScenario m_scenario;
    bool m_attached = true;
    int m_open = -1;
    int m_openError = 0;
    bool m_stop = false;
    bool m_busy = false;
    std::deque<Report> m_queue;
    std::vector<HIDReport> m_written;
    std::atomic<long long> m_delivered{0};
    std::atomic<void (*)(HIDReport)> m_input{nullptr};
    std::atomic<void (*)()> m_change{nullptr};
    std::thread m_worker, m_timer;
};

Simulator &sim()
{
    // Built on first use; its constructor reads the scenario and starts the worker.
    static Simulator s;
    return s;
}

} // namespace

extern "C" {

// The HID interface, forwarded to the one simulator.
uint8_t HIDscanForDevices(void) { return sim().scan(); }
void HIDGetDeviceInfo(uint8_t index, uint8_t *record) { sim().info(index, record); }
void HIDopenDevice(uint8_t index) { sim().open(index); }
void HIDcloseDevice(void) { sim().close(); }
void HIDwriteDevice(HIDReport report) { sim().write(report); }
void HIDsetEventHandler(void (*onInputReport)(HIDReport report)) { sim().setInputHandler(onInputReport); }
void USBsetEventHandler(void (*onDeviceChange)(void)) { sim().setChangeHandler(onDeviceChange); }
int HIDlastOpenError(void) { return sim().openError(); }

// Test controls: replace the scenario from INI text, plug or unplug, read back written reports,
// count delivered ones and wait until the queue is drained.
void TravikSimConfigure(const char *scenarioText) { sim().configure(SimScenario::parse(QByteArray(scenarioText))); }
void TravikSimSetAttached(int attached) { sim().setAttached(attached != 0); }
int TravikSimWrittenCount(void) { return sim().writtenCount(); }
void TravikSimWrittenReport(int index, uint8_t *report) { sim().writtenReport(index, report); }
long long TravikSimDeliveredReports(void) { return sim().delivered(); }
void TravikSimWaitIdle(void) { sim().waitIdle(); }

} // extern "C"
