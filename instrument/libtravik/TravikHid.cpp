// The instrument's HID library for Linux: hidapi (hidraw) for the devices, a
// reader thread that hands every input report to the program in order, and a
// udev monitor that reports attach and removal of HID devices.
#include "HID_Intf.h"

#include <hidapi.h>
#include <libudev.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The program's signals are for its own threads: a signal handled on one of
// ours would interrupt its calls and end the reading.
void blockSignalsInThisThread()
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

// One enumerated HID device, kept from one scan to the next so that an index names the same device
// in info and open.
struct DeviceEntry {
    std::string path;
    uint16_t vendor = 0;
    uint16_t product = 0;
    std::string name; // product string, 8-bit
};

// Owns the hidapi state, the list from the last scan, the one open device with its reader thread,
// and the udev monitor thread. The device list and handle are guarded by m_mutex; the handlers and
// run flags are atomics read by the threads.
class HidLink
{
public:
    // The reader is joined and the device closed before hidapi is shut down.
    ~HidLink()
    {
        close();
        stopMonitor();
        if (m_initialised)
            hid_exit();
    }

    uint8_t scan()
    {
        std::lock_guard lock(m_mutex);
        init();
        m_devices.clear();
        // Vendor and product 0 ask hidapi for every HID device, not only the instrument's.
        hid_device_info *list = hid_enumerate(0, 0);
        // Capped at 255 entries because the count is returned in one byte.
        for (hid_device_info *d = list; d && m_devices.size() < 255; d = d->next) {
            DeviceEntry e;
            e.path = d->path ? d->path : "";
            e.vendor = d->vendor_id;
            e.product = d->product_id;
            // Wide characters above 255 become '?', so the name keeps one byte per character.
            for (const wchar_t *c = d->product_string; c && *c; ++c)
                e.name.push_back(*c < 256 ? char(*c) : '?');
            m_devices.push_back(std::move(e));
        }
        hid_free_enumeration(list);
        return uint8_t(m_devices.size());
    }

    void info(uint8_t index, uint8_t *record)
    {
        // Zeroed first, so an index past the last scan yields an all-zero record.
        std::memset(record, 0, HID_DEVICE_RECORD_SIZE);
        std::lock_guard lock(m_mutex);
        if (index >= m_devices.size())
            return;
        const DeviceEntry &e = m_devices[index];
        // Vendor and product are stored low byte first. The name follows its one-byte length and
        // is at most 255 bytes.
        record[HID_RECORD_VENDOR_ID] = uint8_t(e.vendor);
        record[HID_RECORD_VENDOR_ID + 1] = uint8_t(e.vendor >> 8);
        record[HID_RECORD_PRODUCT_ID] = uint8_t(e.product);
        record[HID_RECORD_PRODUCT_ID + 1] = uint8_t(e.product >> 8);
        const size_t len = std::min<size_t>(e.name.size(), 255);
        record[HID_RECORD_PRODUCT_NAME] = uint8_t(len);
        std::memcpy(record + HID_RECORD_PRODUCT_NAME + 1, e.name.data(), len);
    }

    void open(uint8_t index)
    {
        // Any open device is closed, and its reader joined, before the lock is taken, since close
        // takes the lock itself.
        close();
        std::lock_guard lock(m_mutex);
        init();
        // A failed hid_open_path leaves the error at 0 and no device open; only a refused
        // permission is reported apart.
        m_openError = 0;
        if (index >= m_devices.size())
            return;
        const std::string path = m_devices[index].path;
        // Without the udev rule the node belongs to root: tell the program why.
        if (::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
            m_openError = HID_OPEN_DENIED;
            return;
        }
        m_device = hid_open_path(path.c_str());
        if (!m_device)
            return;
        m_reading = true;
        // The reader gets its own copies of the handle and path, so it never reads m_device, which
        // close resets under the lock.
        m_reader = std::thread([this, dev = m_device, path] { read(dev, path); });
    }

    int openError() const { return m_openError; }

    void close()
    {
        // Cleared before joining; the reader checks it after each read, and each read waits at
        // most 100 ms.
        m_reading = false;
        if (m_reader.joinable())
            m_reader.join();
        std::lock_guard lock(m_mutex);
        if (m_device)
            hid_close(m_device);
        m_device = nullptr;
    }

    void write(const HIDReport &report)
    {
        std::lock_guard lock(m_mutex);
        // All of report.data goes out, byte 0 included. Writes share the mutex with close, so the
        // handle cannot be closed during a write.
        if (m_device)
            hid_write(m_device, report.data, sizeof report.data);
    }

    void setInputHandler(void (*h)(HIDReport)) { m_input.store(h); }

    void setChangeHandler(void (*h)())
    {
        m_change.store(h);
        std::lock_guard lock(m_mutex);
        // The monitor thread starts on the first call only; later calls just replace the handler.
        if (!m_monitor.joinable()) {
            m_monitoring = true;
            m_monitor = std::thread([this] { monitor(); });
        }
    }

private:
    void init()
    {
        // A failed hid_init is tried again at the next scan or open.
        if (!m_initialised)
            m_initialised = hid_init() == 0;
    }

    void read(hid_device *dev, const std::string &path)
    {
        blockSignalsInThisThread();
        unsigned char buf[64];
        while (m_reading) {
            // The 100 ms timeout lets the loop see m_reading cleared; a result of 0 means nothing
            // came.
            const int n = hid_read_timeout(dev, buf, sizeof buf, 100);
            if (n < 0) {
                // Interrupted calls and passing errors are read through; only a
                // device that is gone ends the reading (the device-change
                // callback tells the program).
                if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT)
                    break;
                // A short pause keeps a lasting error from spinning the thread.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (n == 0)
                continue;
            HIDReport report{};
            // Byte 0 stays zero, the payload goes to bytes 1 … n, and any bytes past n stay zero.
            std::memcpy(report.data + 1, buf, size_t(n));
            // The handler runs on this reader thread, once per report, in the order the reports
            // were read.
            if (auto h = m_input.load())
                h(report);
        }
    }

    void monitor()
    {
        blockSignalsInThisThread();
        udev *u = udev_new();
        if (!u)
            return;
        udev_monitor *mon = udev_monitor_new_from_netlink(u, "udev");
        if (!mon) {
            udev_unref(u);
            return;
        }
        // Only hidraw nodes are watched. Of their events only add and remove call the handler;
        // other actions are ignored.
        udev_monitor_filter_add_match_subsystem_devtype(mon, "hidraw", nullptr);
        udev_monitor_enable_receiving(mon);
        const int fd = udev_monitor_get_fd(mon);
        while (m_monitoring) {
            pollfd p{fd, POLLIN, 0};
            // The 200 ms poll lets the loop see m_monitoring cleared; a timeout or a poll error
            // just loops again.
            if (poll(&p, 1, 200) <= 0)
                continue;
            udev_device *dev = udev_monitor_receive_device(mon);
            if (!dev)
                continue;
            const char *action = udev_device_get_action(dev);
            const bool change = action && (!std::strcmp(action, "add") || !std::strcmp(action, "remove"));
            udev_device_unref(dev);
            if (change)
                if (auto h = m_change.load())
                    h();
        }
        udev_monitor_unref(mon);
        udev_unref(u);
    }

    void stopMonitor()
    {
        m_monitoring = false;
        if (m_monitor.joinable())
            m_monitor.join();
    }

    std::mutex m_mutex;
    bool m_initialised = false;
    std::vector<DeviceEntry> m_devices;
    hid_device *m_device = nullptr;
    std::atomic<int> m_openError{0};
    std::thread m_reader, m_monitor;
    std::atomic<bool> m_reading{false}, m_monitoring{false};
    std::atomic<void (*)(HIDReport)> m_input{nullptr};
    std::atomic<void (*)()> m_change{nullptr};
};

HidLink &link()
{
    // Built on first use by any exported function and destroyed at program exit, which closes the
    // device and stops both threads.
    static HidLink l;
    return l;
}

} // namespace

extern "C" {

// The library's exported interface; each function forwards to the one HidLink.
uint8_t HIDscanForDevices(void) { return link().scan(); }
void HIDGetDeviceInfo(uint8_t index, uint8_t *record) { link().info(index, record); }
void HIDopenDevice(uint8_t index) { link().open(index); }
void HIDcloseDevice(void) { link().close(); }
void HIDwriteDevice(HIDReport report) { link().write(report); }
void HIDsetEventHandler(void (*onInputReport)(HIDReport report)) { link().setInputHandler(onInputReport); }
void USBsetEventHandler(void (*onDeviceChange)(void)) { link().setChangeHandler(onDeviceChange); }
int HIDlastOpenError(void) { return link().openError(); }

} // extern "C"
