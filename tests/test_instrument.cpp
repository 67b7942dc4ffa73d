/*
 * Tests of the instrument link over a simulated HID library, from single reports up to whole
 * synchronisations. Rig points the program folder at a temporary directory, configures the
 * simulator with a scenario text, and builds an InstrumentLink around a RecordingView that logs
 * every call the link makes. Tests call detect() first, then synchronise() or readInformation(),
 * and compare the commands the simulator saw, what the view recorded, and the track files written.
 * Some cases call the replies decoders or feed reports straight into the ReportTransport. main()
 * resolves the simulator's control functions into g_sim before any Rig is built, since Rig calls
 * them.
 */
#include "Cp1251.h"
#include "HidLibrary.h"
#include "TestSimulator.h"
#include "InstrumentLink.h"
#include "InstrumentReplies.h"
#include "InstrumentView.h"
#include "NumberFormat.h"
#include "ProgramFolder.h"
#include "StandardMessages.h"
#include "TestFiles.h"
#include "TrackFile.h"
#include "TrackFolders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <memory>

namespace {

// Control functions exported by the simulator library and resolved by name in main(). configure
// loads a scenario, setAttached plugs or unplugs the instrument, writtenCount and writtenReport
// read back the reports the link sent, and waitIdle is called after closing the device.
struct Sim {
    void (*configure)(const char *);
    void (*setAttached)(int);
    int (*writtenCount)();
    void (*writtenReport)(int, uint8_t *);
    void (*waitIdle)();
};

// Set in main() and handed to each InstrumentLink, so every test talks to the same loaded
// simulator.
HidLibrary *g_hid = nullptr;
Sim g_sim;

// Records what the link shows.
class RecordingView : public InstrumentView
{
public:
    void setInstrumentFound(bool f) override
    {
        // found keeps the latest state, and foundCalls keeps each one; every detection begins with
        // false, so tests count detections by counting false entries.
        found = f;
        foundCalls << f;
    }
    void setStatusText(const QString &t) override { status << t; }
    void setLoadMenuAvailable(bool a) override { loadMenu << a; }
    void showMessage(const QString &t) override { messages << t; }
    QString askText(const QString &prompt, const QString &preset) override
    {
        // Each prompt is logged with its preset. Queued answers are used in order, and an empty
        // queue returns the preset, as a dialog left as it is would.
        prompts << prompt + QLatin1Char('|') + preset;
        return answers.isEmpty() ? preset : answers.takeFirst();
    }
    bool found = false;
    QList<bool> foundCalls;
    QStringList status, messages, prompts, answers;
    QList<bool> loadMenu;
};

// A fresh program folder, scenario and link.
struct Rig {
    // Order matters: the folder is set and Traces created before the link looks for instrument
    // folders, and the scenario is loaded before the link exists so its first contact sees it. The
    // 400 timeout keeps tests of silent instruments short.
    explicit Rig(const QByteArray &scenario)
    {
        setProgramFolder(dir.path());
        QDir().mkpath(tracesFolder());
        g_sim.configure(scenario.constData());
        link = std::make_unique<InstrumentLink>(*g_hid, view);
        link->registerCallbacks();
        link->transport().setTimeoutMs(400);
    }
    ~Rig()
    {
        // Closes the device and lets the simulator and pending events settle, then clears the
        // program folder so the next test starts with nothing left from this one.
        link->closeDevice();
        g_sim.waitIdle();
        QCoreApplication::processEvents();
        setProgramFolder(QString());
    }
    QString folder(const char *serial = "TR00000001") const { return trackFolder(QString::fromLatin1(serial)); }
    QStringList tracks(const char *serial = "TR00000001") const
    {
        // Sorted by name, so expected lists can be written in header order.
        return QDir(folder(serial)).entryList({QStringLiteral("*.trs")}, QDir::Files, QDir::Name);
    }
    QList<QByteArray> written() const
    {
        QList<QByteArray> out;
        for (int i = 0; i < g_sim.writtenCount(); ++i) {
            // Each written report is 65 bytes: byte 0 is the report ID, always checked to be zero,
            // then a 64-byte payload.
            uint8_t r[65];
            g_sim.writtenReport(i, r);
            out << QByteArray(reinterpret_cast<const char *>(r), 65);
        }
        return out;
    }
    // Commands sent, each the payload up to its first NUL.
    QStringList commands() const
    {
        QStringList out;
        for (const QByteArray &r : written())
            out << QString::fromLatin1(r.mid(1).constData());
        return out;
    }
    QTemporaryDir dir;
    RecordingView view;
    std::unique_ptr<InstrumentLink> link;
};

QByteArray instrument(const QByteArray &extra = {})
{
    // The scenario's [Instrument] section with a serial, version and 125 running minutes; extra
    // adds keys to the same section, such as Attached=0.
    return "[Instrument]\r\nSerial=TR00000001\r\nVersion=V2.3\r\nRunningMinutes=125\r\n" + extra;
}

// Track i gets a header whose day is i % 10 in two digits: track 1 is "01.03.16 14:07:09", saved
// as 01_03_16_14_07_09.trs, and track 10 would get day "00".
QByteArray tracks(int n, int points = 3)
{
    QByteArray t;
    for (int i = 1; i <= n; ++i)
        t += "[Track" + QByteArray::number(i) + "]\r\nHeader=0" + QByteArray::number(i % 10) +
             ".03.16 14:07:09\r\nPoints=" + QByteArray::number(points) + "\r\n";
    return t;
}

// The message of the TravikError that `command` throws, or "<no error>".
QString errorOf(const std::function<void()> &command)
{
    try {
        command();
    } catch (const TravikError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

HIDReport report(const QByteArray &payload)
{
    // Byte 0 stays zero as the report ID; the payload is cut at 64 bytes, and a shorter one leaves
    // the rest zero, so "MESSAGE END" arrives NUL-padded.
    HIDReport r{};
    std::memcpy(r.data + 1, payload.constData(), size_t(qMin<qsizetype>(64, payload.size())));
    return r;
}

// Runs a query while a timer feeds the given reports into the callback.
void queryWith(ReportTransport &t, const QList<QByteArray> &payloads)
{
    // The timer is armed before QueryDevice starts, so the reports reach the static callback while
    // the query is waiting for them.
    QTimer::singleShot(5, [payloads] {
        for (const QByteArray &p : payloads)
            ReportTransport::OnInputReport(report(p));
    });
    t.QueryDevice("x");
}

} // namespace

class TestInstrument : public QObject
{
    Q_OBJECT

private slots:
    void init() { numfmt::setDecimalSeparator(','); }

    void commandsAsReports_data();
    void commandsAsReports();
    void endMarker_data();
    void endMarker();
    void shortReplyLeavesOlderBytes();

    void identity_data();
    void identity();
    void twoDevicesOpensTheLast();
    void newInstrumentAlias_data();
    void newInstrumentAlias();
    void knownFolderIsNotAskedAgain();
    void unplugAndReplug();
    void attachedLater();

    void informationText_data();
    void informationText();
    void informationBox();

    void decoders();
    void fileNames_data();
    void fileNames();
    void percentages_data();
    void percentages();

    void synchronisation();
    void syncSkipsExistingAndRepeatsNothing();
    void syncEqualHeaders();
    void syncCountNotANumber();
    void syncUnwritableName();
    void instrumentStopsAnswering_data();
    void instrumentStopsAnswering();
    void replyTooLongForTheBuffer();
    void longestTrackAndTheNextOne();
    void firstReportMayComeLate();
    void refusedSerialClosesTheInstrument_data();
    void refusedSerialClosesTheInstrument();
    void permissionDenied();
    void unpluggedDuringSync();
    void oneCommandAtATime();
    void libraryBinding();
    void syncUnderFileSizeLimit();
    // Last: the application's event loops refuse to run once it quits.
    void quitDuringAnExchange();
};

// A 64-character command fills exactly one report, and 65 characters spill one into a second
// report padded with NULs. Blanks around a command are trimmed, and a command made only of control
// characters and blanks sends nothing.
void TestInstrument::commandsAsReports_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QList<QByteArray>>("payloads");
    QTest::newRow("64 characters: one report") << QByteArray(64, 'a') << QList<QByteArray>{QByteArray(64, 'a')};
    QTest::newRow("65 characters: two reports")
        << QByteArray(65, 'b') << QList<QByteArray>{QByteArray(64, 'b'), QByteArray("b") + QByteArray(63, '\0')};
    QTest::newRow("blanks around") << QByteArray("  s \t\r\n")
                                   << QList<QByteArray>{QByteArray("s") + QByteArray(63, '\0')};
    QTest::newRow("control characters only") << QByteArray("\x01 \x1f") << QList<QByteArray>{};
}

void TestInstrument::commandsAsReports()
{
    QFETCH(QByteArray, command);
    QFETCH(QList<QByteArray>, payloads);
    Rig rig(instrument());
    rig.link->transport().SendCommand(command); // not open: nothing goes out
    QCOMPARE(rig.written().size(), 0);
    // detect() itself sends "s", so the count is taken afterwards and only the command under test
    // is compared.
    rig.link->detect();
    const int before = rig.written().size();
    rig.link->transport().SendCommand(command);
    const QList<QByteArray> sent = rig.written().mid(before);
    QCOMPARE(sent.size(), payloads.size());
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(sent[i][0], '\0');
        QCOMPARE(sent[i].mid(1), payloads[i]);
    }
}

// A reply ends with the first report whose payload starts with "MESSAGE END"; a differing eleventh
// character, or the marker after a leading blank, does not end it.
void TestInstrument::endMarker_data()
{
    QTest::addColumn<QList<QByteArray>>("payloads");
    QTest::addColumn<int>("reports");
    QTest::newRow("only the marker") << QList<QByteArray>{"MESSAGE END"} << 1;
    QTest::newRow("marker with more after it") << QList<QByteArray>{"data", "MESSAGE END and more"} << 2;
    QTest::newRow("eleventh character differs") << QList<QByteArray>{"MESSAGE ENX", "MESSAGE END"} << 2;
    QTest::newRow("marker later in the payload") << QList<QByteArray>{" MESSAGE END", "MESSAGE END"} << 2;
}

void TestInstrument::endMarker()
{
    QFETCH(QList<QByteArray>, payloads);
    QFETCH(int, reports);
    // With Attached=0 no device is opened, so only the reports fed by queryWith reach the
    // transport.
    Rig rig(instrument("Attached=0\r\n"));
    ReportTransport &t = rig.link->transport();
    queryWith(t, payloads);
    QCOMPARE(t.UsbReports(), reports);
    // UsbLastByte is the index of the reply's last byte: two reports give 64 + 63 = 127.
    QCOMPARE(t.UsbLastByte(), 64 * (reports - 1) + 63);
    QVERIFY(t.MessageEnded());
    // The reply keeps every report, the marker report included.
    QCOMPARE(t.reply().size(), 64 * reports);
}

void TestInstrument::shortReplyLeavesOlderBytes()
{
    Rig rig(instrument("Attached=0\r\n"));
    ReportTransport &t = rig.link->transport();
    // The first reply fills four reports; the second fills only two, leaving the third report of
    // the first reply in the buffer.
    queryWith(t, {QByteArray(64, '1'), QByteArray(64, '2'), QByteArray(64, '3'), "MESSAGE END"});
    queryWith(t, {QByteArray(64, '9'), "MESSAGE END"});
    QCOMPARE(t.UsbLastByte(), 127);
    // The buffer is reused without clearing, so readers must stop at UsbLastByte and not trust
    // what lies past it.
    QCOMPARE(t.UsbBuffer()[0], '9');
    QCOMPARE(t.UsbBuffer()[128], '3'); // never cleared
    QCOMPARE(t.UsbBuffer()[191], '3');
}

// The product name must match exactly, trailing blanks included, as must the vendor and product
// IDs; other devices listed before the instrument are passed over, and a detached instrument is
// not found even when others are present.
void TestInstrument::identity_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<bool>("found");
    QTest::newRow("the instrument") << QByteArray() << true;
    QTest::newRow("one trailing blank missing") << QByteArray("ProductName=\"Travik Device \"\r\n") << false;
    QTest::newRow("no trailing blanks") << QByteArray("ProductName=Travik Device\r\n") << false;
    QTest::newRow("other vendor") << QByteArray("VendorId=0x1308\r\n") << false;
    QTest::newRow("other product") << QByteArray("ProductId=0x0046\r\n") << false;
    QTest::newRow("after other devices") << QByteArray("OtherDevices=3\r\n") << true;
    QTest::newRow("not attached") << QByteArray("Attached=0\r\nOtherDevices=2\r\n") << false;
}

void TestInstrument::identity()
{
    QFETCH(QByteArray, extra);
    QFETCH(bool, found);
    Rig rig(instrument(extra));
    rig.link->detect();
    QCOMPARE(rig.link->instrumentFound(), found);
    QCOMPARE(rig.view.found, found);
    QCOMPARE(rig.link->transport().DeviceOpen, found);
    QCOMPARE(rig.view.foundCalls.first(), false); // every detection starts red
    // A successful detection sends only "s" for the serial; a failed one sends nothing.
    QCOMPARE(rig.commands(), found ? QStringList{QStringLiteral("s")} : QStringList{});
    if (found)
        QCOMPARE(rig.link->DeviceSerial, QStringLiteral("TR00000001"));
}

void TestInstrument::twoDevicesOpensTheLast()
{
    // With two instruments the second one is opened, and only its folder is created.
    Rig rig(instrument("Devices=2\r\nSerial2=TR00000002\r\nOtherDevices=1\r\n"));
    rig.link->detect();
    QCOMPARE(rig.link->DeviceIndex, 2);
    QCOMPARE(rig.link->DeviceSerial, QStringLiteral("TR00000002"));
    QVERIFY(QFileInfo(rig.folder("TR00000002")).isDir());
    QVERIFY(!QFileInfo::exists(rig.folder("TR00000001")));
}

// A given alias is stored as it is; a cancelled dialog (no queued answer returns the preset) or an
// empty answer both fall back to the serial number.
void TestInstrument::newInstrumentAlias_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("alias");
    QTest::newRow("given") << QStringList{u"Участок «Север»"_qs} << u"Участок «Север»"_qs;
    QTest::newRow("cancelled") << QStringList{} << u"TR00000001"_qs;
    QTest::newRow("emptied") << QStringList{QString()} << u"TR00000001"_qs;
}

void TestInstrument::newInstrumentAlias()
{
    QFETCH(QStringList, answers);
    QFETCH(QString, alias);
    Rig rig(instrument());
    rig.view.answers = answers;
    rig.link->detect();
    QCOMPARE(rig.view.prompts, QStringList{u"Обнаружен новый прибор, введите его псевдоним:|TR00000001"_qs});
    QCOMPARE(readAlias(rig.folder()), alias);
    // The alias file is a [Main] section with Name=, written with CRLF and encoded as CP1251, so
    // Cyrillic aliases survive.
    QCOMPARE(readAll(aliasFilePath(rig.folder())), cp1251::encode(QStringLiteral("[Main]\r\nName=") + alias + QStringLiteral("\r\n")));
}

void TestInstrument::knownFolderIsNotAskedAgain()
{
    Rig rig(instrument());
    // An existing folder marks the instrument as known, so no alias is asked and none is written,
    // even though the alias file is missing.
    QVERIFY(QDir().mkpath(rig.folder())); // known, but without Psevdo.ini
    rig.link->detect();
    rig.link->detect();
    QVERIFY(rig.view.prompts.isEmpty());
    QVERIFY(!QFileInfo::exists(aliasFilePath(rig.folder())));
    QCOMPARE(rig.commands(), (QStringList{QStringLiteral("s"), QStringLiteral("s")})); // asked again each time
}

void TestInstrument::unplugAndReplug()
{
    Rig rig(instrument());
    rig.link->detect();
    QVERIFY(rig.view.found);
    g_sim.setAttached(0);
    // QTRY because the unplug reaches the link as a device change after an event, not at once.
    QTRY_VERIFY(!rig.view.found);
    QVERIFY(!rig.link->transport().DeviceOpen);
    g_sim.setAttached(1);
    QTRY_VERIFY(rig.view.found);
    // The prompt appears only when the folder is first created; replugging finds the folder and
    // asks nothing.
    QCOMPARE(rig.view.prompts.size(), 1); // only at the first sighting
}

void TestInstrument::attachedLater()
{
    // The instrument appears 150 ms after the first, failed detection; the link's own
    // device-change handling finds it without another detect() call.
    Rig rig(instrument("Attached=0\r\nAttachAfterMs=150\r\n"));
    rig.link->detect();
    QVERIFY(!rig.view.found);
    QTRY_VERIFY(rig.view.found); // the device change runs a detection by itself
    QCOMPARE(rig.view.prompts.size(), 1);
    QCOMPARE(rig.link->DeviceSerial, QStringLiteral("TR00000001"));
}

// Running time is split into whole hours and the remaining minutes: 0x01020304 is 16909060
// minutes, and 16909060 / 60 gives 281817 hours with 40 minutes left.
void TestInstrument::informationText_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("line");
    QTest::newRow("59") << 59 << u"0 часов 59 минут"_qs;
    QTest::newRow("60") << 60 << u"1 часов 0 минут"_qs;
    QTest::newRow("125") << 125 << u"2 часов 5 минут"_qs;
    QTest::newRow("large") << 0x01020304 << u"281817 часов 40 минут"_qs;
}

void TestInstrument::informationText()
{
    QFETCH(int, minutes);
    QFETCH(QString, line);
    const uint32_t t = uint32_t(minutes);
    // The minute count is passed as four little-endian bytes, lowest byte first, the form in which
    // the instrument's reply carries it.
    const char le[4] = {char(t), char(t >> 8), char(t >> 16), char(t >> 24)};
    // The trailing "xx" of the serial reply does not appear in the text.
    const QString text = replies::informationText("TR00000001xx", "V2.3", QByteArray(le, 4));
    QCOMPARE(text, u"Версия прибора: V2.3\r\nСерийный номер прибора: TR00000001\r\nОбщее время работы прибора: "_qs + line);
}

void TestInstrument::informationBox()
{
    Rig rig(instrument());
    rig.link->detect();
    rig.link->readInformation();
    QCOMPARE(rig.view.messages,
             QStringList{u"Версия прибора: V2.3\r\nСерийный номер прибора: TR00000001\r\nОбщее время работы прибора: 2 часов 5 минут"_qs});
    // Detection sends "s"; readInformation then sends "s", "v" and "a" for serial, version and
    // running time.
    QCOMPARE(rig.commands(), (QStringList{"s", "s", "v", "a"}));
}

void TestInstrument::decoders()
{
    // 5354 and 3160 read as 53° 54.3160 minutes, and 53 + 54.316 / 60 gives 53.90526666…
    QCOMPARE(numfmt::formatReal(replies::DdmmToDegrees(5354, 3160), '.'), QStringLiteral("53.9052666666667"));
    QCOMPARE(replies::pointCount(255), 2);      // header, two records and 35 zero bytes, then the marker
    QCOMPARE(replies::pointCount(63), 0);       // only the marker
    QCOMPARE(replies::pointCount(127), 0);      // a header and no whole record
    QCOMPARE(replies::pointCount(6999931), 99997);
    unsigned char r[70] = {};
    // Fields are big-endian 16-bit values: 0x012C is E_Pole 300, Glub is 2 plus 350 thousandths
    // (2.35), and Tok is 0 plus 1500 thousandths (1.5); bytes 33–34 give H_Pole 65535 and byte 69
    // gives Reserv_11.
    r[14] = 0x01, r[15] = 0x2C;            // E_Pole 300
    r[16] = 0, r[17] = 2, r[18] = 0x01, r[19] = 0x5E; // 2 and 350
    r[20] = 0, r[21] = 0, r[22] = 0x05, r[23] = 0xDC; // 0 and 1500
    r[33] = 0xFF, r[34] = 0xFF;
    r[69] = 7;
    const TrackPoint p = replies::decodePointRecord(r);
    QCOMPARE(p.E_Pole, 300);
    QCOMPARE(numfmt::formatReal(p.Glub, ','), QStringLiteral("2,35"));
    QCOMPARE(numfmt::formatReal(p.Tok, ','), QStringLiteral("1,5"));
    QCOMPARE(p.H_Pole, 65535);
    QCOMPARE(p.Reserv_11, 7);

    QString text;
    // A count reply is read from its digits, with trailing NULs and leading blanks allowed.
    // Anything else gives nullopt and leaves the NUL-trimmed text in *text for the error message;
    // an all-NUL reply also gives nullopt.
    QCOMPARE(replies::trackCount(QByteArray("12\0\0\0", 5), &text), std::optional<int>(12));
    QCOMPARE(replies::trackCount("   7", &text), std::optional<int>(7));
    QCOMPARE(replies::trackCount("abc\0\0", &text), std::nullopt);
    QCOMPARE(text, QStringLiteral("abc"));
    QCOMPARE(replies::trackCount(QByteArray("\0\0\0\0\0", 5), &text), std::nullopt);
}

// The characters at header positions 2, 5, 8, 11 and 14 become "_" whatever they are, and ".trs"
// is appended. A slash, colon or NUL elsewhere stays in the name, so isSafeFileName has to reject
// it.
void TestInstrument::fileNames_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("separators unused") << QByteArray("05x03y16z14w07v09") << "05_03_16_14_07_09.trs" << true;
    QTest::newRow("usual") << QByteArray("21.10.14 08:30:00") << "21_10_14_08_30_00.trs" << true;
    QTest::newRow("slash") << QByteArray("0/.03.16 14:07:09") << "0/_03_16_14_07_09.trs" << false;
    QTest::newRow("colon") << QByteArray("0:.03.16 14:07:09") << "0:_03_16_14_07_09.trs" << false;
    QTest::newRow("NUL") << QByteArray("0\0.03.16 14:07:09", 17) << QString::fromLatin1("0\0_03_16_14_07_09.trs", 21) << false;
}

void TestInstrument::fileNames()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(replies::trackFileName(header), name);
    QCOMPARE(replies::isSafeFileName(name), safe);
}

// The values fit n × 100 / count − 1 held at zero or more: 3 tracks give 32, 65, 99; track 1 of
// 150 gives 0 − 1, shown as 0; track 3 of 150 gives 2 − 1 = 1.
void TestInstrument::percentages_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("4") << 4 << QStringList{"24", "49", "74", "99"};
    QTest::newRow("1") << 1 << QStringList{"99"};
    QTest::newRow("3") << 3 << QStringList{"32", "65", "99"};
}

void TestInstrument::percentages()
{
    QFETCH(int, count);
    QFETCH(QStringList, texts);
    for (int n = 1; n <= count; ++n)
        QCOMPARE(replies::syncProgressText(n, count), u"Синхронизация - "_qs + texts[n - 1] + u"%"_qs);
    // more than 100 tracks: the first would show -1
    QCOMPARE(replies::syncProgressText(1, 150), u"Синхронизация - 0%"_qs);
    QCOMPARE(replies::syncProgressText(3, 150), u"Синхронизация - 1%"_qs);
}

void TestInstrument::synchronisation()
{
    QByteArray record(70, '\0');
    record[14] = 0x01, record[15] = 0x2C;
    // Tracks 1–4 are made up by the simulator from their point counts, while track 5 carries two
    // explicit 70-byte records, so its file can be compared byte for byte.
    QByteArray scenario = instrument() + tracks(4) +
                          "[Track5]\r\nHeader=21.10.14 08:30:00\r\nRecord0=" + record.toHex() + "\r\nRecord1=" +
                          record.toHex() + "\r\n";
    Rig rig(scenario);
    rig.link->detect();
    rig.link->synchronise();
    QCOMPARE(rig.view.status, (QStringList{u"Синхронизация - 19%"_qs, u"Синхронизация - 39%"_qs,
                                           u"Синхронизация - 59%"_qs, u"Синхронизация - 79%"_qs,
                                           u"Синхронизация - 99%"_qs,
                                           u"Синхронизация - завершена: записано трасс: 5"_qs}));
    // The load menu is turned off for the run and back on when it ends.
    QCOMPARE(rig.view.loadMenu, (QList<bool>{false, true}));
    QCOMPARE(rig.tracks(), (QStringList{"01_03_16_14_07_09.trs", "02_03_16_14_07_09.trs", "03_03_16_14_07_09.trs",
                                        "04_03_16_14_07_09.trs", "21_10_14_08_30_00.trs"}));
    // After detection's "s", the sync sends "0" for the track count and then one command per
    // track, numbered from 1.
    QCOMPARE(rig.commands().mid(1), (QStringList{"0", "1", "2", "3", "4", "5"}));
    // exactly the bytes of the two decoded records
    TrackPoint p = replies::decodePointRecord(reinterpret_cast<const unsigned char *>(record.constData()));
    const std::vector<TrackPoint> two{p, p};
    QCOMPARE(readAll(rig.folder() + "/21_10_14_08_30_00.trs"), trackFileBytes(two, ','));
    const TrackFileReader generated(rig.folder() + "/01_03_16_14_07_09.trs");
    QCOMPARE(generated.dotsCount(), 3);
    QVERIFY(generated.point(0).Lat > 53 && generated.point(0).Lat < 54);
    // Five tracks plus the alias file; hidden files are listed too, so a leftover temporary file
    // would change the count.
    QCOMPARE(QDir(rig.folder()).entryList(QDir::Files | QDir::Hidden).size(), 6); // no temporary files
}

void TestInstrument::syncSkipsExistingAndRepeatsNothing()
{
    Rig rig(instrument() + tracks(2));
    rig.link->detect();
    // An existing empty file with the first track's name must survive the run untouched.
    QVERIFY(QFile(rig.folder() + "/01_03_16_14_07_09.trs").open(QIODevice::WriteOnly));
    rig.link->synchronise();
    QCOMPARE(readAll(rig.folder() + "/01_03_16_14_07_09.trs"), QByteArray()); // left as it was
    const QByteArray second = readAll(rig.folder() + "/02_03_16_14_07_09.trs");
    QVERIFY(second.startsWith("[Main]\r\nDots_Count=3\r\n"));
    rig.link->synchronise();
    QCOMPARE(readAll(rig.folder() + "/02_03_16_14_07_09.trs"), second);
    // Tracks are fetched again even when their files exist; only the writing is skipped.
    QCOMPARE(rig.commands().mid(1), (QStringList{"0", "1", "2", "0", "1", "2"})); // fetched again all the same
}

void TestInstrument::syncEqualHeaders()
{
    Rig rig(instrument() + "[Track1]\r\nHeader=07.07.20 10:00:00\r\nPoints=2\r\n"
                           "[Track2]\r\nHeader=07.07.20 10:00:00\r\nPoints=9\r\n");
    rig.link->detect();
    rig.link->synchronise();
    // Two tracks with the same header map to one file name; the first one is kept (2 points), and
    // the later one does not overwrite it.
    QCOMPARE(rig.tracks(), QStringList{"07_07_20_10_00_00.trs"});
    QCOMPARE(TrackFileReader(rig.folder() + "/07_07_20_10_00_00.trs").dotsCount(), 2);
}

void TestInstrument::syncCountNotANumber()
{
    Rig rig(instrument("CountReply=1x\r\n") + tracks(2));
    rig.link->detect();
    // A count that is not a number stops the sync with an error that quotes the reply; no track is
    // fetched, and the load menu still comes back on.
    QCOMPARE(errorOf([&] { rig.link->synchronise(); }), QStringLiteral("'1x' is not a valid integer value"));
    QCOMPARE(rig.commands().mid(1), QStringList{"0"});
    QCOMPARE(rig.view.loadMenu, (QList<bool>{false, true}));
    QVERIFY(rig.tracks().isEmpty());
}

void TestInstrument::syncUnwritableName()
{
    // Track 2's header has a slash at a kept position, so its file name would name a subfolder.
    Rig rig(instrument() + "[Track1]\r\nHeader=01.01.20 10:00:00\r\nPoints=2\r\n"
                           "[Track2]\r\nHeader=\"0/.01.20 10:00:00\"\r\nPoints=2\r\n"
                           "[Track3]\r\nHeader=03.01.20 10:00:00\r\nPoints=2\r\n");
    rig.link->detect();
    // the refused track is skipped with its reason; the later one is still fetched
    QCOMPARE(errorOf([&] { rig.link->synchronise(); }), u"<no error>"_qs);
    QCOMPARE(rig.tracks(), (QStringList{"01_01_20_10_00_00.trs", "03_01_20_10_00_00.trs"}));
    QCOMPARE(rig.view.status.last(), u"Синхронизация - завершена: записано трасс: 2, пропущено: 1 (трасса №2)"_qs);
    QCOMPARE(rig.view.messages, QStringList{u"Не все трассы записаны:\nтрасса №2: "_qs +
                                            unableToWriteMessage(rig.folder() + "/0/_01_20_10_00_00.trs")});
    // The refused name wrote nothing anywhere, not even beside the program folder.
    QVERIFY(QDir(rig.dir.path()).entryList(QDir::Files).isEmpty()); // nothing outside the folder
    QCOMPARE(rig.view.loadMenu.last(), true);
}

void TestInstrument::instrumentStopsAnswering_data()
{
    QTest::addColumn<QByteArray>("fault");
    // "s" costs 2 reports, "0" 2, track 1 is 2 data reports and the marker
    QTest::newRow("stops after k reports") << QByteArray("StopAfterReports=7\r\n");
    QTest::newRow("no end marker") << QByteArray("NoEndMarker=1\r\n");
}

void TestInstrument::instrumentStopsAnswering()
{
    QFETCH(QByteArray, fault);
    const bool noMarker = fault.startsWith("NoEndMarker");
    // The first detection runs with a healthy scenario so the instrument's folder exists; the
    // fault is loaded only for the detection after it.
    Rig rig(instrument() + tracks(2, 60));
    rig.link->detect();
    g_sim.configure((instrument(fault) + tracks(2, 60)).constData());
    if (noMarker) {
        // the serial number never completes: a clear message, and the
        // instrument is not taken (its folder would be unknown)
        QVERIFY_THROWS_EXCEPTION(TravikError, rig.link->detect());
        QVERIFY(!rig.view.found);
        QVERIFY(!rig.link->transport().DeviceOpen);
        return;
    }
    rig.link->detect(); // the same instrument, now faulty
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(errorOf([&] { rig.link->synchronise(); }), ReportTransport::noAnswerMessage());
    // The sync gives up within the transport's timeouts instead of hanging; the Rig sets them at
    // 400 ms.
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY(rig.tracks().isEmpty()); // nothing for the track that did not arrive
    QCOMPARE(rig.view.loadMenu.last(), true);
    // still usable: the instrument answers again and the next run completes
    g_sim.configure((instrument() + tracks(2, 60)).constData());
    rig.link->detect();
    rig.link->synchronise();
    QCOMPARE(rig.tracks().size(), 2);
}

void TestInstrument::replyTooLongForTheBuffer()
{
    Rig rig(instrument() + tracks(1));
    rig.link->detect();
    rig.link->synchronise();
    QCOMPARE(rig.tracks().size(), 1);
    // OversizeReply makes every track reply longer than the transport's report buffer holds.
    g_sim.configure((instrument("OversizeReply=1\r\n") + tracks(2)).constData());
    rig.link->detect();
    QCOMPARE(errorOf([&] { rig.link->synchronise(); }), u"<no error>"_qs);
    // Reading stops at kMaxReports; nothing is stored past the buffer.
    QCOMPARE(rig.link->transport().UsbReports(), ReportTransport::kMaxReports); // nothing past the buffer
    QCOMPARE(rig.tracks().size(), 1); // the earlier file stays, nothing new
    // Tracks whose reply overflowed are skipped and named by file, without stopping the run.
    QCOMPARE(rig.view.status.last(), u"Синхронизация - завершена: записано трасс: 0, пропущено: 2 "
                                     u"(01_03_16_14_07_09.trs, 02_03_16_14_07_09.trs)"_qs);

    // one reply too long among others: the others are still fetched
    g_sim.configure((instrument() + "[Track1]\r\nHeader=05.01.20 10:00:00\r\nPoints=2\r\n"
                                    "[Track2]\r\nHeader=06.01.20 10:00:00\r\nPoints=2\r\nOversize=1\r\n"
                                    "[Track3]\r\nHeader=07.01.20 10:00:00\r\nPoints=2\r\n")
                         .constData());
    rig.link->detect();
    // Cleared so only this run's message about the overlong track is compared.
    rig.view.messages.clear();
    QCOMPARE(errorOf([&] { rig.link->synchronise(); }), u"<no error>"_qs);
    QVERIFY(rig.tracks().contains("05_01_20_10_00_00.trs") && rig.tracks().contains("07_01_20_10_00_00.trs"));
    QVERIFY(!rig.tracks().contains("06_01_20_10_00_00.trs"));
    QCOMPARE(rig.view.messages, QStringList{u"Не все трассы записаны:\n06_01_20_10_00_00.trs: "_qs +
                                            ReportTransport::replyTooLongMessage()});
}

void TestInstrument::longestTrackAndTheNextOne()
{
    // a track as long as a store holds, then one more: both arrive
    Rig rig(instrument() + "[Track1]\r\nHeader=01.02.21 10:00:00\r\nPoints=100000\r\n"
                           "[Track2]\r\nHeader=02.02.21 10:00:00\r\nPoints=3\r\n");
    rig.link->detect();
    QCOMPARE(errorOf([&] { rig.link->synchronise(); }), u"<no error>"_qs);
    QCOMPARE(rig.tracks(), (QStringList{"01_02_21_10_00_00.trs", "02_02_21_10_00_00.trs"}));
    // All 100000 points arrive in the first file, and the following short track is still fetched
    // whole.
    QCOMPARE(TrackFileReader(rig.folder() + "/01_02_21_10_00_00.trs").dotsCount(), 100000);
    QCOMPARE(rig.view.status.last(), u"Синхронизация - завершена: записано трасс: 2"_qs);
}

void TestInstrument::firstReportMayComeLate()
{
    // the instrument thinks 5 s before it answers; reports then follow closely
    Rig rig(instrument() + tracks(1, 60));
    rig.link->detect();
    g_sim.configure((instrument("FirstReportDelayMs=5000\r\n") + tracks(1, 60)).constData());
    // With the default timeouts a pause of 5 s before the first report is still waited out.
    rig.link->transport().setTimeoutMs(ReportTransport::kDefaultTimeoutMs);
    QCOMPARE(errorOf([&] { rig.link->detect(); }), u"<no error>"_qs);
    QVERIFY(rig.link->transport().DeviceOpen);
    QCOMPARE(rig.link->DeviceSerial, u"TR00000001"_qs);

    // the first report has a limit of its own, and it holds
    g_sim.configure((instrument("FirstReportDelayMs=1500\r\n") + tracks(1, 60)).constData());
    rig.link->detect(); // the serial number takes 1.5 s as well
    // The first-report limit is set apart from the general timeout; at 500 ms it fails a 1.5 s
    // pause well before 1400 ms.
    rig.link->transport().setFirstReportTimeoutMs(500);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(errorOf([&] { rig.link->synchronise(); }), ReportTransport::noAnswerMessage());
    QVERIFY(timer.elapsed() < 1400);
}

void TestInstrument::refusedSerialClosesTheInstrument_data()
{
    QTest::addColumn<QByteArray>("serial");
    // Serials that would climb out of Traces, hold a separator, or be empty (a reply of NULs only)
    // must all be refused.
    QTest::newRow("up two folders") << QByteArray("../../evil");
    QTest::newRow("dot dot") << QByteArray("..");
    QTest::newRow("separator") << QByteArray("a/b");
    QTest::newRow("all NUL") << QByteArray("");
}

void TestInstrument::refusedSerialClosesTheInstrument()
{
    QFETCH(QByteArray, serial);
    Rig rig("[Instrument]\r\nSerial=\"" + serial + "\"\r\n" + tracks(2));
    QVERIFY_THROWS_EXCEPTION(TravikError, rig.link->detect());
    QVERIFY(!rig.view.found);
    QVERIFY(!rig.link->instrumentFound());
    QVERIFY(!rig.link->transport().DeviceOpen);
    // With no instrument taken, synchronise returns without sending a command.
    rig.link->synchronise(); // nothing: no instrument
    QCOMPARE(rig.commands(), QStringList{"s"});
    QDir top(rig.dir.path());
    // Only the empty Traces folder exists: no folder was made for the refused serial.
    QCOMPARE(top.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Traces"});
    QVERIFY(QDir(rig.dir.path() + "/Traces").isEmpty());
}

void TestInstrument::permissionDenied()
{
    Rig rig(instrument("OpenDenied=1\r\n") + tracks(1));
    QCOMPARE(errorOf([&] { rig.link->detect(); }), InstrumentLink::permissionMessage());
    // said at once: no command was sent to wait on (not a clock that a slow machine could beat)
    QVERIFY(rig.commands().isEmpty());
    QVERIFY(InstrumentLink::permissionMessage().contains(u"udev"_qs));
    QVERIFY(!rig.view.found);
    QVERIFY(!rig.link->transport().DeviceOpen);
}

void TestInstrument::syncUnderFileSizeLimit()
{
    // past the limit the write fails with a message instead of the process being killed
    QTemporaryDir dir;
    // The child process finds the scenario through the TRAVIK_SIM_SCENARIO environment variable,
    // not through g_sim.
    const QString scenario = dir.filePath(QStringLiteral("sim.ini"));
    QFile f(scenario);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(instrument() + tracks(1, 500));
    f.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TRAVIK_SIM_SCENARIO"), scenario);
    p.setProcessEnvironment(env);
    // Runs in the child before the program starts, so the 8192-byte file size limit applies only
    // to the command-line run, not to this test.
    p.setChildProcessModifier([] {
        struct rlimit small{8192, 8192};
        setrlimit(RLIMIT_FSIZE, &small);
    });
    p.start(QStringLiteral(TRAVIK_BIN_DIR "/travik-cli"),
            {QStringLiteral("sync"), QStringLiteral("--alias"), QStringLiteral("x"), QStringLiteral("--program-folder"),
             dir.path(), QStringLiteral("--hid-library"), QStringLiteral(TRAVIK_BIN_DIR "/libTravikSim.so")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // Exit code 1 with a normal exit means the failed write was reported as an error.
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(p.readAllStandardError().contains("Unable to write to " + QFile::encodeName(dir.path())), "no message");
    // The partly written track must not be left behind as a .trs file.
    QVERIFY(QDir(dir.path() + "/Traces/TR00000001").entryList({QStringLiteral("*.trs")}).isEmpty());
}

void TestInstrument::quitDuringAnExchange()
{
    // Closing the program while an exchange waits: the wait ends at once
    // instead of spinning on an event loop that no longer runs.
    Rig rig(instrument("Paced=1\r\n") + tracks(2, 3000));
    rig.link->detect();
    QTimer::singleShot(200, [] { QCoreApplication::exit(0); });
    QElapsedTimer timer;
    timer.start();
    // The wait ends with the aborted message within 2 s, and no track is stored.
    QCOMPARE(errorOf([&] { rig.link->synchronise(); }), ReportTransport::abortedMessage());
    QVERIFY(timer.elapsed() < 2000);
    QVERIFY(rig.tracks().isEmpty());
}

void TestInstrument::unpluggedDuringSync()
{
    // The instrument is detached 300 ms into a paced three-track sync.
    Rig rig(instrument("Paced=1\r\nDetachAfterMs=300\r\n") + tracks(3, 300));
    rig.link->detect();
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(errorOf([&] { rig.link->synchronise(); }), ReportTransport::noAnswerMessage());
    QVERIFY(timer.elapsed() < 5000);
    // the device change was held during the synchronisation and detected after it
    QTRY_VERIFY(!rig.view.found);
    const QStringList files = rig.tracks();
    for (const QString &f : files) // whatever was written is whole
        QCOMPARE(TrackFileReader(rig.folder() + "/" + f).dotsCount(), 300);
    QVERIFY(files.size() < 3);
    // The file count includes the alias file, and hidden files are listed so a stray temporary
    // file would be counted.
    QCOMPARE(QDir(rig.folder()).entryList(QDir::Files | QDir::Hidden).size(), files.size() + 1);
}

void TestInstrument::oneCommandAtATime()
{
    Rig rig(instrument("Paced=1\r\n") + tracks(2, 400));
    rig.link->detect();
    QStringList refused;
    int detectionsDuring = 0;
    // Runs while the sync waits for replies. Both nested calls must be refused with the busy
    // message, and the device change raised here must not start a detection until the sync has
    // ended.
    QTimer::singleShot(100, [&] {
        try {
            rig.link->readInformation();
        } catch (const TravikError &e) {
            refused << e.message();
        }
        try {
            rig.link->synchronise();
        } catch (const TravikError &e) {
            refused << e.message();
        }
        g_sim.setAttached(1); // a device change while the synchronisation waits
        // Read inside the callback, so it counts the detections that ran during the sync.
        detectionsDuring = int(rig.view.foundCalls.count(false));
    });
    const int redBefore = int(rig.view.foundCalls.count(false));
    rig.link->synchronise();
    QCOMPARE(refused, (QStringList{ReportTransport::busyMessage(), ReportTransport::busyMessage()}));
    QCOMPARE(rig.tracks().size(), 2); // the synchronisation was not disturbed
    // No detection ran during the sync, since the false count was unchanged inside it.
    QCOMPARE(detectionsDuring, redBefore);
    // Exactly one held-back detection runs after the sync ends.
    QTRY_COMPARE(int(rig.view.foundCalls.count(false)), redBefore + 1); // detection ran after it
    QVERIFY(rig.view.found);
}

void TestInstrument::libraryBinding()
{
    QString error;
    // A missing library fails to load, and the error names the path tried.
    QVERIFY(!HidLibrary::load(QStringLiteral("/nonexistent/libTravik.so"), &error));
    QVERIFY2(error.contains(QStringLiteral("/nonexistent/libTravik.so")), qPrintable(error));
    QVERIFY(!HidLibrary::load(QStringLiteral(TRAVIK_BIN_DIR "/libTravikSim.so.missing"), &error));
    // a library without the seven functions
    const QString other = QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Test.so.6");
    // A library that loads but lacks the required functions is refused, and the error names the
    // missing symbol.
    QVERIFY(!HidLibrary::load(other, &error));
    QVERIFY2(error.contains(QStringLiteral("HIDscanForDevices")), qPrintable(error));

    // the real library binds and enumerates whatever this machine has
    auto real = HidLibrary::load(QStringLiteral(TRAVIK_BIN_DIR "/libTravik.so"), &error);
    QVERIFY2(real, qPrintable(error));
    // Enumerates whatever devices the machine has; no count is expected, only that the calls bind
    // and return.
    const int count = real->scanForDevices();
    uint8_t record[HID_DEVICE_RECORD_SIZE];
    for (int i = 0; i < count; ++i)
        real->getDeviceInfo(uint8_t(i), record);
    real->closeDevice();
}

int main(int argc, char **argv)
{
    // A plain core application with no widgets, since the link reports through RecordingView.
    QCoreApplication app(argc, argv);
    auto hid = loadSimulator();
    g_hid = hid.get();
    // The resolved addresses are stored without a null check, so the simulator library must export
    // each of these names.
    g_sim.configure = reinterpret_cast<void (*)(const char *)>(hid->resolve("TravikSimConfigure"));
    g_sim.setAttached = reinterpret_cast<void (*)(int)>(hid->resolve("TravikSimSetAttached"));
    g_sim.writtenCount = reinterpret_cast<int (*)()>(hid->resolve("TravikSimWrittenCount"));
    g_sim.writtenReport = reinterpret_cast<void (*)(int, uint8_t *)>(hid->resolve("TravikSimWrittenReport"));
    g_sim.waitIdle = reinterpret_cast<void (*)()>(hid->resolve("TravikSimWaitIdle"));
    TestInstrument test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_instrument.moc"
