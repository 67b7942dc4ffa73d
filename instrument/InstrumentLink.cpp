/*
 * Drives the instrument through the HID library and the report transport: detection, registration
 * of a new instrument's folder and alias, the information box, and synchronisation of tracks into
 * the instrument's folder. The single m_commandRunning flag lets only one command run at a time.
 * Detection asked for during a command sets m_detectionPending and is queued when endCommand runs.
 * Each command ends through a CommandScope, so the flag is cleared and pending detection is
 * scheduled even when a TravikError propagates. Library callbacks arrive without context and reach
 * the object through g_link.
 */
#include "InstrumentLink.h"

#include "HidLibrary.h"
#include "InstrumentReplies.h"
#include "InstrumentView.h"
#include "StandardMessages.h"
#include "TrackFile.h"
#include "TrackFolders.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <vector>

namespace {

// The one link the static device-change callback can reach; the constructor sets it, and only the
// instance it points to clears it.
InstrumentLink *g_link = nullptr;

// A track that synchronisation leaves out while it goes on with the next.
struct SkippedTrack : TravikError {
    SkippedTrack(QString trackName, const QString &message) : TravikError(message), name(std::move(trackName)) {}
    QString name;
};

// The track's file name for messages, or its number when the header is unusable.
QString trackNameOf(QByteArrayView reply, int n)
{
    // A header shorter than the full size, or a name that fails the safety check, falls back to
    // the track's number.
    if (reply.size() >= replies::kTrackHeaderSize) {
        const QString name = replies::trackFileName(reply);
        if (replies::isSafeFileName(name))
            return name;
    }
    return QStringLiteral(u"трасса №%1").arg(n);
}

// Marks a command as running for its whole length, also when it throws.
struct CommandScope {
    explicit CommandScope(std::function<void()> end) : m_end(std::move(end)) {}
    ~CommandScope() { m_end(); }
    std::function<void()> m_end;
};

} // namespace

InstrumentLink::InstrumentLink(HidLibrary &library, InstrumentView &view, QObject *parent)
    : QObject(parent), m_library(library), m_view(view), m_transport(library)
{
    g_link = this;
}

InstrumentLink::~InstrumentLink()
{
    if (g_link == this)
        g_link = nullptr;
}

QString InstrumentLink::newInstrumentPrompt()
{
    return QStringLiteral(u"Обнаружен новый прибор, введите его псевдоним:");
}

QString InstrumentLink::syncDoneText(int written, const QStringList &skipped)
{
    QString text = QStringLiteral(u"Синхронизация - завершена: записано трасс: %1").arg(written);
    if (!skipped.isEmpty())
        text += QStringLiteral(u", пропущено: %1 (%2)").arg(skipped.size()).arg(skipped.join(QStringLiteral(", ")));
    return text;
}

QString InstrumentLink::permissionMessage()
{
    return QStringLiteral(u"Нет доступа к прибору: у пользователя нет прав на устройство USB. "
                          u"Установите правило udev из папки udev программы (см. README) "
                          u"и подключите прибор заново.");
}

void InstrumentLink::registerCallbacks()
{
    // The library takes plain C function pointers, so both handlers are static: input reports go
    // to the transport, device changes to this class.
    m_library.setEventHandler(&ReportTransport::OnInputReport);
    m_library.setUsbEventHandler(&InstrumentLink::OnDeviceChange);
}

void InstrumentLink::OnDeviceChange()
{
    // Called on the library's thread: detection runs on the interface thread.
    if (g_link)
        QMetaObject::invokeMethod(g_link, &InstrumentLink::deviceChanged, Qt::QueuedConnection);
}

void InstrumentLink::deviceChanged()
{
    // A device change during a command is deferred, not dropped: endCommand replays it.
    if (m_commandRunning) {
        m_detectionPending = true;
        return;
    }
    ScanButClick();
}

bool InstrumentLink::beginCommand()
{
    if (m_commandRunning)
        return false;
    m_commandRunning = true;
    return true;
}

void InstrumentLink::endCommand()
{
    m_commandRunning = false;
    if (m_detectionPending) {
        m_detectionPending = false;
        // Queued rather than called, so detection starts only after the current command has
        // returned and its scope is gone.
        QMetaObject::invokeMethod(this, &InstrumentLink::ScanButClick, Qt::QueuedConnection);
    }
}

void InstrumentLink::ScanButClick()
{
    if (m_commandRunning) {
        m_detectionPending = true;
        return;
    }
    // This call cannot fail, because the flag was just checked; the scope then runs endCommand on
    // every exit.
    beginCommand();
    CommandScope scope([this] { endCommand(); });

    // Any open device is closed before the scan, so afterwards the only open device is the one
    // this scan chose.
    m_found = false;
    m_view.setInstrumentFound(false);
    if (m_transport.DeviceOpen)
        m_library.closeDevice();
    m_transport.DeviceOpen = false;
    const uint8_t count = m_library.scanForDevices();
    // When several devices match, the last matching index wins, because CheckDevice overwrites
    // DeviceIndex.
    for (int i = 0; i < count; ++i) {
        unsigned char record[HID_DEVICE_RECORD_SIZE] = {};
        m_library.getDeviceInfo(uint8_t(i), record);
        CheckDevice(uint8_t(i), record);
    }
    if (!m_found)
        return;
    try {
        openFoundDevice();
    } catch (...) {
        // Without a usable serial number the instrument's folder is unknown:
        // synchronising now would file its tracks elsewhere.
        forgetDevice();
        throw;
    }
    // Reached only with an open device and a serial that passed isSafeFileName.
    registerNewInstrument();
}

void InstrumentLink::openFoundDevice()
{
    // DeviceOpen is set before the error check, so that forgetDevice, run when this throws, closes
    // the handle.
    m_library.openDevice(uint8_t(DeviceIndex & 0xFF));
    m_transport.DeviceOpen = true;
    // The check is skipped when the library lacks the optional function.
    if (m_library.lastOpenError && m_library.lastOpenError() == HID_OPEN_DENIED)
        throw TravikError(permissionMessage());
    m_transport.QueryDevice("s");
    DeviceSerial = replies::serialNumber(m_transport.reply());
    // The serial becomes a folder name, so an unsafe serial stops detection before any file path
    // is built from it.
    if (!replies::isSafeFileName(DeviceSerial))
        throw TravikError(unableToWriteMessage(aliasFilePath(trackFolder(DeviceSerial))));
}

void InstrumentLink::forgetDevice()
{
    if (m_transport.DeviceOpen)
        m_library.closeDevice();
    m_transport.DeviceOpen = false;
    m_found = false;
    DeviceSerial.clear();
    m_view.setInstrumentFound(false);
}

void InstrumentLink::CheckDevice(uint8_t index, const unsigned char *record)
{
    if (!replies::recordMatches(QByteArrayView(reinterpret_cast<const char *>(record), HID_DEVICE_RECORD_SIZE)))
        return;
    m_found = true;
    m_view.setInstrumentFound(true);
    DeviceIndex = index;
}

void InstrumentLink::registerNewInstrument()
{
    const QString folder = trackFolder(DeviceSerial);
    // An existing folder means the instrument is already known: there is no prompt and no alias is
    // written.
    if (QFileInfo(folder).isDir())
        return;
    QDir().mkpath(folder);
    // An empty answer keeps the serial as the alias.
    QString alias = m_view.askText(newInstrumentPrompt(), DeviceSerial);
    if (alias.isEmpty())
        alias = DeviceSerial;
    QString error;
    if (!writeAlias(folder, alias, &error))
        throw TravikError(error);
}

void InstrumentLink::N16Click()
{
    if (!m_found)
        return;
    // Unlike detection, information and synchronisation are refused while a command runs, not
    // deferred.
    if (!beginCommand())
        throw TravikError(ReportTransport::busyMessage());
    CommandScope scope([this] { endCommand(); });
    // Each reply is copied: the next exchange reuses the buffer.
    m_transport.QueryDevice("s");
    const QByteArray serial = m_transport.reply().toByteArray();
    m_transport.QueryDevice("v");
    const QByteArray version = m_transport.reply().toByteArray();
    m_transport.QueryDevice("a");
    const QByteArray time = m_transport.reply().toByteArray();
    m_view.showMessage(replies::informationText(serial, version, time));
}

void InstrumentLink::N6Click()
{
    if (!m_found)
        return;
    if (!beginCommand())
        throw TravikError(ReportTransport::busyMessage());
    m_view.setLoadMenuAvailable(false);
    // "Загрузить" comes back also when the synchronisation stops on an error.
    CommandScope scope([this] {
        m_view.setLoadMenuAvailable(true);
        endCommand();
    });

    // The reply to "0" holds the number of tracks; a reply that is not a number stops
    // synchronisation before any file is touched.
    m_transport.QueryDevice("0");
    QString countText;
    const auto count = replies::trackCount(m_transport.reply(), &countText);
    if (!count)
        throw TravikError(notValidIntegerMessage(countText));
    // The serial was checked at detection; checked again right before any
    // file is written, so no name from the instrument leaves Traces.
    const QString folder = trackFolder(DeviceSerial);
    if (!replies::isSafeFileName(DeviceSerial))
        throw TravikError(unableToWriteMessage(folder));
    int written = 0;
    QStringList skipped, reasons;
    // Tracks are numbered from 1; a count of 0 or less writes nothing and reports zero written.
    for (int n = 1; n <= *count; ++n) {
        // Only a reply too long for the transport or an unsafe name skips a track; any other
        // TravikError, such as a failed write, ends the whole synchronisation.
        try {
            if (synchroniseTrack(n, *count, folder) == TrackOutcome::Written)
                ++written;
        } catch (const ReportTransport::ReplyTooLong &e) {
            // One track that cannot be fetched must not keep the later ones away.
            const QString name = trackNameOf(m_transport.reply(), n);
            skipped << name;
            reasons << name + QStringLiteral(": ") + e.message();
        } catch (const SkippedTrack &e) {
            skipped << e.name;
            reasons << e.name + QStringLiteral(": ") + e.message();
        }
    }
    // The status line always gets the counts; the message box appears only when a track was
    // skipped.
    m_view.setStatusText(syncDoneText(written, skipped));
    if (!reasons.isEmpty())
        m_view.showMessage(QStringLiteral(u"Не все трассы записаны:\n") + reasons.join(QLatin1Char('\n')));
}

InstrumentLink::TrackOutcome InstrumentLink::synchroniseTrack(int n, int count, const QString &folder)
{
    m_view.setStatusText(replies::syncProgressText(n, count));
    m_transport.QueryDevice(QByteArray::number(n));
    const QByteArrayView reply = m_transport.reply();
    if (reply.size() < replies::kTrackHeaderSize + replies::kReportPayload)
        return TrackOutcome::Empty; // only the end marker: no header, nothing to keep
    const QString name = replies::trackFileName(reply);
    // The path is built before the safety check only so the error message can name it; nothing is
    // opened until the name passes.
    const QString path = folder + QLatin1Char('/') + name;
    if (!replies::isSafeFileName(name))
        throw SkippedTrack(trackNameOf(reply, n), unableToWriteMessage(path));
    if (QFileInfo::exists(path))
        return TrackOutcome::OnDisk; // on the computer already: the fetched reply is dropped
    // The number of points comes from the transport's last byte index, not from reply.size().
    const int points = replies::pointCount(m_transport.UsbLastByte());
    std::vector<TrackPoint> decoded;
    decoded.reserve(size_t(points));
    const auto *bytes = reinterpret_cast<const unsigned char *>(reply.data());
    for (int i = 0; i < points; ++i)
        decoded.push_back(replies::decodePointRecord(bytes + replies::recordOffset(i)));
    QString error;
    if (!writeTrackFile(path, decoded, &error))
        throw TravikError(error);
    return TrackOutcome::Written;
}

// Does nothing to the library when no device is open.
void InstrumentLink::closeDevice()
{
    if (m_transport.DeviceOpen)
        m_library.closeDevice();
    m_transport.DeviceOpen = false;
}
