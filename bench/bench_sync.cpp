// Synchronising the largest track the receive buffer holds, from the emulated
// instrument at full speed, against the time the same reports take on the
// wire of a full-speed USB device (one report per millisecond).
#include "BenchUtil.h"
#include "HidLibrary.h"
#include "InstrumentLink.h"
#include "InstrumentReplies.h"
#include "InstrumentView.h"
#include "NumberFormat.h"
#include "ProgramFolder.h"
#include "TrackFile.h"
#include "TrackFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// An InstrumentView that shows nothing: status and message calls are dropped, and askText answers
// with its preset, so a sync needs no one at the keyboard.
class QuietView : public InstrumentView
{
public:
    void setInstrumentFound(bool) override {}
    void setStatusText(const QString &) override {}
    void setLoadMenuAvailable(bool) override {}
    void showMessage(const QString &) override {}
    QString askText(const QString &, const QString &preset) override { return preset; }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    numfmt::setDecimalSeparator(',');
    QTemporaryDir dir;
    // Tracks are written under the temporary directory and go with it; the traces folder is made
    // in advance.
    setProgramFolder(dir.path());
    QDir().mkpath(tracesFolder());

    QString error;
    // The emulator is loaded like the real HID library; if it cannot be loaded, the run ends with
    // code 1.
    auto hid = HidLibrary::load(hidLibraryPath(QStringLiteral("libTravikSim.so")), &error);
    if (!hid) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    auto configure = reinterpret_cast<void (*)(const char *)>(hid->resolve("TravikSimConfigure"));
    // Configures one instrument, serial BENCH00001, holding one track of 99,997 points with the
    // header's time.
    configure("[Instrument]\r\nSerial=BENCH00001\r\n[Track1]\r\nHeader=01.02.24 10:00:00\r\nPoints=99997\r\n");

    QuietView view;
    InstrumentLink link(*hid, view);
    link.registerCallbacks();
    // The scan comes first, so that the link has found the emulated device before any sync.
    link.ScanButClick();
    // The file name comes from the header's time, 01.02.24 10:00:00, in the serial's track folder.
    const QString file = trackFolder(QStringLiteral("BENCH00001")) + QStringLiteral("/01_02_24_10_00_00.trs");

    const double syncMs = bench::medianMs(5, [&] {
        // Each of the five runs starts with no track file.
        QFile::remove(file);
        link.N6Click();
    });
    const int reports = link.transport().UsbReports() + 2; // the track, and the count reply
    // At one report per millisecond the wire time in ms equals the report count, so 3,000 reports
    // would take 3,000 ms.
    const double wireMs = reports * 1.0;

    // decoding and writing the track's reply alone, from the buffer
    const double decodeWriteMs = bench::medianMs(5, [&] {
        // This reuses what the last sync left in the transport: its last byte gives the point
        // count, recordOffset locates each record, and the same file is overwritten each run.
        const int points = replies::pointCount(link.transport().UsbLastByte());
        std::vector<TrackPoint> decoded;
        decoded.reserve(size_t(points));
        const auto *bytes = link.transport().UsbBuffer();
        for (int i = 0; i < points; ++i)
            decoded.push_back(replies::decodePointRecord(bytes + replies::recordOffset(i)));
        writeTrackFile(file, decoded);
    });
    // Reads back the point count of the file that the decode-and-write runs left.
    std::printf("points: %d\n", TrackFileReader(file).dotsCount());
    bench::print("sync_ms", syncMs, "ms");
    std::printf("reports: %d\n", reports);
    bench::print("wire_ms", wireMs, "ms");
    bench::print("decode_write_ms", decodeWriteMs, "ms");
    // A ratio above 1 means the sync took longer than its reports alone on the wire.
    bench::print("overhead_ratio", syncMs / wireMs, "x");
    link.closeDevice();
    return 0;
}
