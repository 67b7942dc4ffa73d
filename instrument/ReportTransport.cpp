/*
 * Sends commands to the instrument as 64-byte output reports and gathers its reply into one static
 * buffer sized for the longest track reply. The HID library's thread calls OnInputReport, which
 * forwards each report to the registered transport's store. store appends the payload and updates
 * atomic counters. On an end-marker report or an overflow it also posts wake to the Qt thread.
 * QueryDevice resets the counters, sends the command, then runs a local event loop until the first
 * end marker, an overflow, a silence past the time limit or an aborted loop; reply then exposes
 * the bytes collected.
 */
#include "ReportTransport.h"

#include "HidLibrary.h"
#include "StandardMessages.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstring>

namespace {

// The transport that receives input reports. The constructor sets it, and the destructor clears it
// only while it still points at that object, so destroying an older transport does not cut off a
// newer one.
ReportTransport *g_instance = nullptr;

// Report k is copied to bytes 64·k … 64·k+63, so the buffer must hold whole reports. For the
// longest reply of 100000 points that is 109377 reports, or 7000128 bytes.
static_assert(ReportTransport::kBufferSize % 64 == 0);

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Only its 11 characters are compared, without the terminating zero, against the start of each
// payload.
constexpr char kMarker[] = "MESSAGE END";

} // namespace

unsigned char ReportTransport::s_buffer[ReportTransport::kBufferSize];

ReportTransport::ReportTransport(HidLibrary &library, QObject *parent) : QObject(parent), m_library(library)
{
    g_instance = this;
}

ReportTransport::~ReportTransport()
{
    if (g_instance == this)
        g_instance = nullptr;
}

QString ReportTransport::noAnswerMessage()
{
    return QStringLiteral(u"Прибор не отвечает. Проверьте подключение прибора и повторите.");
}

QString ReportTransport::replyTooLongMessage()
{
    return QStringLiteral(u"Ответ прибора слишком длинный, обмен прерван.");
}

QString ReportTransport::abortedMessage()
{
    return QStringLiteral(u"Обмен с прибором прерван: программа закрывается.");
}

QString ReportTransport::busyMessage()
{
    return QStringLiteral(u"Идёт обмен с прибором, дождитесь его окончания.");
}

void ReportTransport::OnInputReport(HIDReport report)
{
    if (g_instance)
        g_instance->store(report);
}

void ReportTransport::store(const HIDReport &report)
{
    // Stamped first, even on overflow, so a reply that keeps coming past the buffer still counts
    // as an instrument that answers.
    m_lastReportMs.store(nowMs(), std::memory_order_relaxed);
    const int k = m_reports.load(std::memory_order_relaxed);
    if (k >= kMaxReports) {
        // Nothing is stored past the end of the buffer.
        m_overflow.store(true, std::memory_order_release);
    } else {
        // Byte 0 of the HID report is skipped and bytes 1 … 64 are the payload. The third report
        // of a reply (k = 2) lands at bytes 128 … 191 and sets the last byte to 191.
        std::memcpy(s_buffer + 64 * k, report.data + 1, 64);
        const int last = 64 * k + 63;
        m_lastByte.store(last, std::memory_order_relaxed);
        m_reports.store(k + 1, std::memory_order_relaxed);
        const bool marker = std::memcmp(report.data + 1, kMarker, 11) == 0;
        if (marker) {
            int none = -1;
            // Only the first marker of an exchange is kept, so a later marker report cannot move
            // the reply's end.
            m_replyEnd.compare_exchange_strong(none, last, std::memory_order_release);
        }
        // the last write: a waiting exchange that sees it sees the counters too
        m_messageEnded.store(marker, std::memory_order_release);
        // Ordinary reports post no wake; the exchange's 20 ms timer notices silence, and only
        // completion or overflow ends the wait at once.
        if (!marker)
            return;
    }
    // The flag keeps at most one queued wake pending, however many markers or overflowing reports
    // arrive before the Qt thread runs it.
    if (!m_wakePosted.exchange(true))
        QMetaObject::invokeMethod(this, &ReportTransport::wake, Qt::QueuedConnection);
}

void ReportTransport::wake()
{
    m_wakePosted.store(false);
    if (m_loop)
        m_loop->quit();
}

void ReportTransport::SendCommand(QByteArrayView command)
{
    if (!DeviceOpen)
        return;
    // Bytes up to 32, spaces and control characters, are trimmed from both ends, so " 12\r\n" is
    // sent as "12". A command that is empty after trimming sends nothing.
    qsizetype b = 0, e = command.size();
    while (b < e && static_cast<unsigned char>(command[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(command[e - 1]) <= 32)
        --e;
    for (qsizetype pos = b; pos < e; pos += 64) {
        // Value-initialised, so byte 0 is zero and a last chunk shorter than 64 bytes is padded
        // with zeros.
        HIDReport report{};
        const qsizetype n = qMin<qsizetype>(64, e - pos);
        std::memcpy(report.data + 1, command.data() + pos, size_t(n));
        m_library.writeDevice(report);
    }
}

void ReportTransport::waitForQuiet()
{
    // After a failed exchange the rest of its reply may still be on its way;
    // let it drain so that it is not taken for the next reply.
    QElapsedTimer waited;
    waited.start();
    // Waits until 200 ms pass with no report, but never longer in all than the exchange time
    // limit, pumping events in 20 ms slices.
    while (nowMs() - m_lastReportMs.load() < 200 && waited.elapsed() < m_timeoutMs) {
        QEventLoop pause;
        QTimer::singleShot(20, &pause, &QEventLoop::quit);
        pause.exec();
    }
}

void ReportTransport::QueryDevice(QByteArrayView command)
{
    if (exchangeRunning())
        throw TravikError(busyMessage());
    m_waiting = true;
    struct Done {
        ReportTransport *t;
        ~Done() { t->m_waiting = false; }
    } done{this};

    if (m_lastFailed)
        waitForQuiet();
    // Reset before the command goes out, so the first report of the reply is stored at slot 0 and
    // the silence limit counts from sending.
    m_reports.store(0);
    m_lastByte.store(0);
    m_replyEnd.store(-1);
    m_overflow.store(false);
    m_messageEnded.store(false);
    m_lastReportMs.store(nowMs());
    m_lastFailed = true; // until the reply is complete
    SendCommand(command);

    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    const auto replyDone = [this] {
        return m_replyEnd.load(std::memory_order_acquire) >= 0 || m_overflow.load(std::memory_order_acquire);
    };
    // The first report of a long reply may take longer than the gaps between reports.
    const auto silentTooLong = [this] {
        // With the defaults, silence ends the exchange after 10 s before the first report and
        // after 3 s between later ones.
        const int limit = m_reports.load(std::memory_order_acquire) == 0 ? m_firstReportTimeoutMs : m_timeoutMs;
        return nowMs() - m_lastReportMs.load(std::memory_order_relaxed) >= limit;
    };
    connect(&check, &QTimer::timeout, &loop, [&] {
        if (replyDone() || silentTooLong())
            loop.quit();
    });
    check.start();
    bool timedOut = false, aborted = false;
    // The limits are checked here too, not only by the timer: once the
    // application quits, exec() returns at once and timers no longer fire.
    while (!replyDone()) {
        if (silentTooLong()) {
            timedOut = true;
            break;
        }
        m_loop = &loop;
        const int rc = loop.exec();
        m_loop = nullptr;
        // A negative result with the reply unfinished is taken as the application quitting; a
        // reply that did finish is kept even then.
        if (rc < 0 && !replyDone()) {
            aborted = true;
            break;
        }
    }
    if (m_overflow.load(std::memory_order_acquire))
        throw ReplyTooLong();
    if (aborted)
        throw TravikError(abortedMessage());
    if (timedOut)
        throw TravikError(noAnswerMessage());
    // Only reached with a complete reply, so the next exchange skips the draining wait.
    m_lastFailed = false;
}

QByteArrayView ReportTransport::reply() const
{
    const int last = UsbLastByte();
    const int reports = m_reports.load(std::memory_order_acquire);
    if (reports == 0)
        return {};
    // The view runs up to the last byte of the end-marker report. A 17-byte header with two
    // 70-byte points (157 bytes) fills three reports, the marker is the fourth, and the view is
    // 256 bytes long.
    return QByteArrayView(reinterpret_cast<const char *>(s_buffer), last + 1);
}
