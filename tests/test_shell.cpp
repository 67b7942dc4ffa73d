/*
 * A Qt Test suite that drives the Travik main window, its About box, its dialogs, its argument
 * parsing and its built executables against a simulated HID instrument. main creates the
 * application, loads the simulator library and stores it in g_hid, and each Program fixture hands
 * that library to WindowRig to start a shown main window in a fresh program folder. In-process
 * tests read widgets, actions and the Travik.ini written on close. ScriptedDialogs, where a test
 * creates one, records messages, questions and opened URLs instead of showing boxes. Other tests
 * launch the executables beside the test binary on the offscreen platform with a tile server and a
 * scenario file, then signal them, connect to them or read what they leave behind.
 */
#include "HidLibrary.h"
#include "TestFiles.h"
#include "TestSimulator.h"
#include "TileServer.h"
#include "TrackText.h"
#include "PageSetup.h"
#include "ProgramArguments.h"
#include "ProgramFolder.h"
#include "QtTranslation.h"
#include "ScriptedDialogs.h"
#include "SingleInstance.h"
#include "StandardMessages.h"
#include "TForm2.h"
#include "TForm3.h"
#include "THIDtestForm.h"
#include "TerminationSignals.h"
#include "TravikApplication.h"
#include "UserDialogs.h"
#include "WindowRig.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <signal.h>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Set once in main before any test runs and owned by main's local for the whole run; Program and
// closeRefusedDuringAnExchange both read it, so it must not be used before qExec starts.
HidLibrary *g_hid = nullptr;

// A main window in a fresh program folder, shown and activated.
struct Program : WindowRig {
    // The settings bytes become the starting Travik.ini. The unwritable-settings test passes
    // settingsIsFolder as true and later finds Travik.ini to be a folder, which is what makes
    // writing it fail.
    explicit Program(const BuildFlavour &flavour, const QByteArray &settings = {}, bool settingsIsFolder = false)
        : WindowRig(*g_hid)
    {
        QVERIFY(start({.flavour = flavour, .settings = settings, .settingsIsFolder = settingsIsFolder}));
    }
};

// Handling a QEvent::User throws a TravikError, so errorDisplayShowsAndGoesOn can check how the
// application reports an exception escaping an event handler. Every other event goes to
// QObject::event unchanged.
class Thrower : public QObject
{
public:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw TravikError(QStringLiteral("Unable to write to /x/y"));
        return QObject::event(e);
    }
};

} // namespace

// Each private slot is one test; QtTest runs a slot's _data companion first and then calls the
// slot once per row it adds.
class TestShell : public QObject
{
    Q_OBJECT

private slots:
    void initialState_data();
    void initialState();
    void menuKeys();
    void layoutFacts();
    void firstStartWritesDefaults();
    void junkSettingsGiveDefaultsAndOtherKeysStay();
    void chooserAllFilesRemembered();
    void unwritableSettingsKeepWindowOpen_data();
    void unwritableSettingsKeepWindowOpen();
    void closeRefusedDuringAnExchange();
    void terminationSignalsClose_data();
    void terminationSignalsClose();
    void terminationEndsWhateverIsOpen_data();
    void terminationEndsWhateverIsOpen();
    void tempFolderWithOtherFilesStays();
    void secondStartHandsOver();
    void activationRunsOnce();
    void gmapDifferences();
    void aboutBoxClicks();
    void aboutBoxLinksAndManual();
    void manualWithoutViewer();
    void manualNamesEveryCommand();
    void errorDisplayShowsAndGoesOn();
    void qtDialogsSpeakRussian();
    void programArguments_data();
    void programArguments();
    void answersWithoutWindow_data();
    void answersWithoutWindow();
    void saveDialogTakesTheFilterExtension();
    void realBoxesShowPlainTextAndCancel();
};

// One row per object name: the expected caption, then enabled, checked and visible as they stand
// before any settings are read. An empty caption is still compared for labels, so Label1 and
// Label2 must start with no text, while Panel6, Splitter1 and the like are checked only for
// enabled and visible.
void TestShell::initialState_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("visible");
    auto row = [](const char *n, const QString &c, bool e, bool ch, bool v) {
        QTest::newRow(n) << QString::fromLatin1(n) << c << e << ch << v;
    };
    row("N1", u"Загрузить"_qs, true, false, true);
    row("N6", u"Синхронизация"_qs, false, false, true);
    row("N7", u"Из файла..."_qs, true, false, true);
    row("N8", u"Файл для сравнения..."_qs, false, false, true);
    row("N18", u"Экспорт трассы..."_qs, false, false, true);
    row("N19", u"Отправить в базу данных..."_qs, true, false, true);
    row("N3", u"Печать"_qs, true, false, true);
    row("N9", u"Печать"_qs, true, false, true);
    row("N20", u"Отчёт о трассе (PDF)..."_qs, false, false, true);
    row("N10", u"Настройка принтера"_qs, true, false, true);
    row("N17", u"Настройка страницы"_qs, true, false, true);
    row("N4", u"Настройка"_qs, true, false, true);
    row("N13", u"Интерполяция"_qs, true, false, true);
    row("N14", u"Курсор на графике"_qs, true, true, true);
    row("N16", u"Информация о приборе"_qs, false, false, true);
    row("N5", u"Помощь"_qs, true, false, true);
    row("N11", u"Описание"_qs, true, false, true);
    row("N12", u"О программе"_qs, true, false, true);
    row("N2", u"Описание файла"_qs, true, false, true);
    row("SpeedButton1", u"Карта"_qs, true, true, true);
    row("SpeedButton2", u"График"_qs, true, true, true);
    row("SpeedButton3", u"Н-поле"_qs, true, true, true);
    row("SpeedButton4", u"Е-поле"_qs, true, true, true);
    row("SpeedButton5", u"Ток"_qs, true, true, true);
    row("SpeedButton6", u"Глубина"_qs, true, true, true);
    row("SpeedButton7", u"Основная/Сравниваемая"_qs, false, true, true);
    row("ScanBut", QString(), true, false, false);
    row("Label1", QString(), true, false, true);
    row("Label2", QString(), true, false, true);
    row("Label3", u"Нет интернет соединения"_qs, true, false, false);
    row("Panel6", QString(), true, false, false);
    row("Splitter1", QString(), true, false, false);
    row("Gauge1", QString(), true, false, false);
    row("temp_img", QString(), true, false, false);
    row("WebBrowser1", QString(), true, false, true);
    row("Chart1", QString(), true, false, true);
    row("ScrollBar1", QString(), true, false, true);
}

// A name is looked up among the form's actions first and, if found there, checked on the action
// alone. Otherwise it must be a widget: a tool button must also be checkable, a label must match
// its caption, and any widget's visibility is taken relative to the form.
void TestShell::initialState()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);
    QFETCH(bool, checked);
    QFETCH(bool, visible);
    // the state before any settings are applied: no settings file
    Program p(BuildFlavour::travik());
    if (auto *a = p.form->findChild<QAction *>(name)) {
        // The text is copied before remove() so the action itself is not changed.
        QCOMPARE(QString(a->text()).remove(QLatin1Char('&')), caption); // shown without the mnemonic marks
        QCOMPARE(a->isEnabled(), enabled);
        QCOMPARE(a->isChecked(), checked);
        QCOMPARE(a->isVisible(), visible);
        return;
    }
    auto *w = p.form->findChild<QWidget *>(name);
    QVERIFY2(w, qPrintable(name));
    if (auto *b = qobject_cast<QToolButton *>(w)) {
        QCOMPARE(b->text(), caption);
        QCOMPARE(b->isChecked(), checked);
        QVERIFY(b->isCheckable());
    } else if (auto *l = qobject_cast<QLabel *>(w)) {
        QCOMPARE(l->text(), caption);
    }
    QCOMPARE(w->isEnabled(), enabled);
    // isVisibleTo asks whether the widget would show once the form does, so the result does not
    // depend on the window manager.
    QCOMPARE(w->isVisibleTo(p.form.get()), visible);
}

// Checks three fixed shortcuts, then the menu mnemonics: the menu-bar titles must carry the
// letters з, п, н and м in that order, and within each menu every item needs a letter and no two
// may share one.
void TestShell::menuKeys()
{
    Program p(BuildFlavour::travik());
    const struct {
        const char *name;
        QKeySequence keys;
    } shortcuts[] = {{"N7", QKeySequence(Qt::CTRL | Qt::Key_O)},
                     {"N9", QKeySequence(Qt::CTRL | Qt::Key_P)},
                     {"N11", QKeySequence(Qt::Key_F1)}};
    for (const auto &s : shortcuts)
        QCOMPARE(p.child<QAction>(s.name)->shortcut(), s.keys);
    // every title and item has a mnemonic of its own within its menu
    auto letters = [](const QList<QAction *> &actions) {
        // Collects, per action, the lower-cased character right after the first '&', or "none"
        // when there is none. For example "&Печать" gives "п".
        QStringList seen;
        for (QAction *a : actions) {
            if (a->isSeparator() || a->objectName() == QLatin1String("N2"))
                continue; // N2 carries the track's description
            const qsizetype at = a->text().indexOf(QLatin1Char('&'));
            seen << (at < 0 ? QStringLiteral("none") : a->text().mid(at + 1, 1).toLower());
        }
        return seen;
    };
    auto *bar = p.form->findChild<QMenuBar *>(QStringLiteral("MainMenu1"));
    QCOMPARE(letters(bar->actions()), (QStringList{u"з"_qs, u"п"_qs, u"н"_qs, u"м"_qs}));
    for (QAction *title : bar->actions()) {
        if (QMenu *m = title->menu()) {
            const QStringList l = letters(m->actions());
            // Comparing the set's size with the list's size catches duplicates. The failure text
            // names the menu and its letters so a clash can be found.
            QVERIFY2(!l.contains(QStringLiteral("none")) && QSet<QString>(l.begin(), l.end()).size() == l.size(),
                     qPrintable(title->text() + QLatin1Char(':') + l.join(QLatin1Char(','))));
        }
    }
}

// Pins sizes, fonts, colours and timers as fixed facts of the travik flavour. The Traces and temp
// folders must already exist right after start, before anything is loaded.
void TestShell::layoutFacts()
{
    Program p(BuildFlavour::travik());
    QCOMPARE(p.form->windowTitle(), QStringLiteral("Travik"));
    QCOMPARE(p.child<QWidget>("Panel1")->height(), 22);
    QCOMPARE(p.child<QWidget>("Panel2")->height(), 41);
    QCOMPARE(p.child<QWidget>("Panel5")->width(), 422);
    QCOMPARE(p.child<QWidget>("usb_dev")->size(), QSize(20, 20));
    QCOMPARE(p.child<QWidget>("SpeedButton1")->size(), QSize(54, 32));
    QCOMPARE(p.child<QWidget>("SpeedButton3")->size(), QSize(55, 32));
    QCOMPARE(p.child<QLabel>("Label1")->font().pixelSize(), 15);
    QCOMPARE(p.child<QLabel>("Label2")->font().pixelSize(), 21);
    QVERIFY(p.child<QLabel>("Label2")->font().bold());
    QCOMPARE(p.child<QToolButton>("SpeedButton5")->palette().color(QPalette::ButtonText), QColor(0, 0, 255));
    QCOMPARE(p.child<QToolButton>("SpeedButton4")->palette().color(QPalette::ButtonText), QColor(255, 0, 0));
    QCOMPARE(p.child<QToolButton>("SpeedButton3")->palette().color(QPalette::ButtonText), QColor(0, 128, 0));
    // Timer1 ticks every 10 ms and runs from the start; the gmap flavour keeps it too, but has no
    // Yandex_tmr.
    QCOMPARE(p.child<QTimer>("Timer1")->interval(), 10);
    QVERIFY(p.child<QTimer>("Timer1")->isActive());
    QVERIFY(p.child<QTimer>("Yandex_tmr")->isActive());
    QVERIFY(p.child<PageSetup>("P_S"));
    QVERIFY(QFileInfo(p.path("Traces")).isDir());
    QVERIFY(QFileInfo(p.path("temp")).isDir());
}

// With no settings file, N13 starts off and N14 on, and the four page margins are 1000 each, hence
// the sum of 4000. Closing writes every key in a fixed order with CRLF line ends, and also removes
// the temp folder made at start.
void TestShell::firstStartWritesDefaults()
{
    Program p(BuildFlavour::travik());
    QVERIFY(!p.child<QAction>("N13")->isChecked());
    QVERIFY(p.child<QAction>("N14")->isChecked());
    const PageSetup *ps = p.child<PageSetup>("P_S");
    QCOMPARE(ps->marginLeft + ps->marginTop + ps->marginRight + ps->marginBottom, 4000);
    QVERIFY(p.form->close());
    QCOMPARE(readAll(p.path("Travik.ini")),
             QByteArray("[Main]\r\nN13=0\r\nN14=1\r\nM_R=1000\r\nM_L=1000\r\nM_T=1000\r\nM_B=1000\r\nAllTracks=0\r\n"
                        "Profile=1\r\n"));
    QVERIFY(!QFileInfo::exists(p.path("temp")));
}

// Bad values fall back per key: N13=abc and M_R=12x read as their defaults 0 and 1000, while
// N14=0, M_L=500 and even the negative M_T=-3 are taken as written, and the missing M_B gets 1000.
void TestShell::junkSettingsGiveDefaultsAndOtherKeysStay()
{
    Program p(BuildFlavour::travik(),
              "[Main]\r\nN13=abc\r\nN14=0\r\nM_R=12x\r\nM_L=500\r\nM_T=-3\r\nMapKey=secret\r\n[Other]\r\nx=1\r\n");
    QVERIFY(!p.child<QAction>("N13")->isChecked()); // not a number: the default
    QVERIFY(!p.child<QAction>("N14")->isChecked());
    const PageSetup *ps = p.child<PageSetup>("P_S");
    QCOMPARE(ps->marginRight, 1000);
    QCOMPARE(ps->marginLeft, 500);
    QCOMPARE(ps->marginTop, -3);
    QCOMPARE(ps->marginBottom, 1000);
    // Flipping N13 proves that saving rewrites changed values in place.
    p.child<QAction>("N13")->trigger();
    QVERIFY(p.form->close());
    // Existing keys keep their order with the new N13 value, the unknown MapKey and the [Other]
    // section survive, and keys absent before (M_B, AllTracks, Profile) are appended at the end of
    // [Main].
    QCOMPARE(readAll(p.path("Travik.ini")),
             QByteArray("[Main]\r\nN13=1\r\nN14=0\r\nM_R=1000\r\nM_L=500\r\nM_T=-3\r\nMapKey=secret\r\nM_B=1000\r\n"
                        "AllTracks=0\r\nProfile=1\r\n[Other]\r\nx=1\r\n"));
}

// Checks that the "all tracks" check box in the chooser follows AllTracks both ways, and that
// while it is ticked the date picker is disabled.
void TestShell::chooserAllFilesRemembered()
{
    // ticked in the file: ticked at start, the date picker off; unticked: saved so
    Program p(BuildFlavour::travik(), "[Main]\r\nAllTracks=1\r\n");
    auto *all = p.chooser->findChild<QCheckBox *>(QStringLiteral("CheckBox1"));
    QVERIFY(all->isChecked());
    QVERIFY(!p.chooser->findChild<QWidget *>(QStringLiteral("DateTimePicker1"))->isEnabled());
    // setChecked changes the state without emitting clicked, so the click handler is called by
    // hand here.
    all->setChecked(false);
    p.chooser->CheckBox1Click();
    QVERIFY(p.form->close());
    QVERIFY(readAll(p.path("Travik.ini")).contains("AllTracks=0\r\n"));
    // ticking it is saved as well
    Program q(BuildFlavour::travik());
    // click() emits clicked, so the AllTracks=1 saved below shows that the handler runs on a real
    // click.
    q.chooser->findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->click();
    QVERIFY(q.form->close());
    QVERIFY(readAll(q.path("Travik.ini")).contains("AllTracks=1\r\n"));
}

void TestShell::unwritableSettingsKeepWindowOpen_data()
{
    QTest::addColumn<bool>("closeAnyway");
    QTest::newRow("no: the window stays") << false;
    QTest::newRow("yes: closed without the settings") << true;
}

// Travik.ini is a folder, so saving fails on close: the user is told it cannot be written and then
// asked whether to close anyway. The scripted answer decides whether close() succeeds and whether
// the window stays visible.
void TestShell::unwritableSettingsKeepWindowOpen()
{
    QFETCH(bool, closeAnyway);
    ScriptedDialogs dialogs;
    dialogs.yesNo = {closeAnyway};
    Program p(BuildFlavour::travik(), {}, true);
    QCOMPARE(p.form->close(), closeAnyway);
    QCOMPARE(p.form->isVisible(), !closeAnyway);
    QCOMPARE(dialogs.messages, QStringList{unableToWriteMessage(p.path("Travik.ini"))});
    QCOMPARE(dialogs.questions, QStringList{u"Закрыть программу без сохранения настроек?"_qs});
    // the later closing steps are taken only when it closes
    QCOMPARE(QFileInfo::exists(p.path("temp")), !closeAnyway);
    QVERIFY(QFileInfo(p.path("Travik.ini")).isDir());
}

void TestShell::terminationSignalsClose_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// Each listed signal must close the window the same way the close box does. N13 is switched on so
// that both the saved value and the page it creates in temp can be checked afterwards.
void TestShell::terminationSignalsClose()
{
    QFETCH(int, signalNumber);
    Program p(BuildFlavour::travik());
    p.child<QAction>("N13")->trigger();
    QVERIFY(QFileInfo::exists(p.path("temp/yandex.html")));
    {
        // Kept in its own block so the handling object exists only while the signal is raised and
        // handled.
        TerminationSignals termination;
        QObject::connect(&termination, &TerminationSignals::received, p.form.get(), [&] { p.form->close(); });
        // raise() delivers the signal to this process; the close happens later through the event
        // loop, so it is awaited with QTRY_VERIFY.
        QCOMPARE(::raise(signalNumber), 0);
        QTRY_VERIFY(!p.form->isVisible());
    }
    // as the close box: settings written, page and its folder removed
    QVERIFY(readAll(p.path("Travik.ini")).contains("N13=1\r\n"));
    QVERIFY(!QFileInfo::exists(p.path("temp")));
}

// Each row puts the real program into a different busy state and ends it with a different signal.
void TestShell::terminationEndsWhateverIsOpen_data()
{
    QTest::addColumn<QByteArray>("instrument"); // the emulator's scenario
    QTest::addColumn<QByteArray>("settings");   // more of Travik.ini
    QTest::addColumn<bool>("track");            // a track on the command line
    QTest::addColumn<QString>("openWhen");      // it is open once this appears in the data folder
    QTest::addColumn<int>("signalNumber");
    // No instrument attached, used by the rows that rely on the map and the track rather than on
    // an exchange.
    const QByteArray none = "[Instrument]\r\nAttached=0\r\n";
    // the file named does not exist: "Файл трассы не найден" is open once the map is up
    QTest::newRow("message box") << none << QByteArray("Map=OSM\r\n") << false << QString() << SIGTERM;
    // a new instrument: its folder is made, then its name asked
    QTest::newRow("alias question") << QByteArray("[Instrument]\r\nSerial=TR00000042\r\n") << QByteArray() << false
                                    << "Traces/TR00000042" << SIGHUP;
    // the instrument takes a minute to answer at detection
    QTest::newRow("exchange") << QByteArray("[Instrument]\r\nSerial=TR00000043\r\nFirstReportDelayMs=60000\r\n")
                              << QByteArray() << false << "temp/yandex.html" << SIGINT;
    // the load waits for the tiles of the track's view, which trickle
    QTest::newRow("load") << none << QByteArray("Map=OSM\r\n") << true << QString() << SIGTERM;
}

// Runs the built travik executable as a child process with the simulator library and a scenario
// file, waits until the row's busy state is reached, signals it, and then checks that it ends
// normally. It must also save its settings, remove the page and leave no partly written file
// anywhere.
void TestShell::terminationEndsWhateverIsOpen()
{
    QFETCH(QByteArray, instrument);
    QFETCH(QByteArray, settings);
    QFETCH(bool, track);
    QFETCH(QString, openWhen);
    QFETCH(int, signalNumber);
    QTemporaryDir folder;
    TileServer tiles;
    // Tiles from level 12 upward arrive slowly, so a load that needs them is still in progress
    // when the signal arrives.
    tiles.serveFrom(12, TileServer::Body::Trickle);
    // Keep=yes is an unknown key that must survive the save; MapTiles points the program at the
    // test's tile server.
    QVERIFY(writeFile(folder.filePath("Travik.ini"), "[Main]\r\nKeep=yes\r\nMapTiles=" +
                                                        tiles.addressTemplate().toLatin1() + "\r\n" + settings));
    QVERIFY(writeFile(folder.filePath("sim.ini"), instrument));
    const QString trackPath = folder.filePath("Traces/t.trs");
    // Builds a 41-point track whose point i moves by 0.0002 in latitude and 0.0003 in longitude;
    // for example, i = 10 gives 53.902 and 27.553. commaNumber writes them with a decimal comma,
    // as Glub=1,5 is.
    QVERIFY(writeFile(trackPath, trackText(41, 41, [](int i) -> QByteArray {
                          return "Lat=" + commaNumber(53.9 + i * 0.0002) + "\r\nLng=" + commaNumber(27.55 + i * 0.0003) +
                                 "\r\nGlub=1,5\r\n";
                      })));
    const QString bin = QCoreApplication::applicationDirPath();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TRAVIK_SIM_SCENARIO"), folder.filePath("sim.ini"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Without the track row the program is given a file that does not exist, which makes it open a
    // message box once the map is up.
    p.start(bin + "/travik", {track ? trackPath : folder.filePath("missing.trs"), "--program-folder", folder.path(),
                              "--hid-library", bin + "/libTravikSim.so"});
    QVERIFY(p.waitForStarted());
    if (track) {
        // the view fitted to the track asks for tiles far closer than the first view
        const auto trackTilesAsked = [&] {
            return std::any_of(tiles.paths.begin(), tiles.paths.end(),
                               [](const QString &path) { return path.section('/', 1, 1).toInt() >= 12; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(trackTilesAsked(), 60000);
    } else if (openWhen.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(!tiles.paths.isEmpty(), 60000); // the map's page is up
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder.filePath(openWhen)), 60000);
    }
    // A short pause so the dialog or window is actually open before the signal arrives.
    QTest::qWait(300); // the window gets there
    QCOMPARE(::kill(pid_t(p.processId()), signalNumber), 0);
    // a hang guard, far past the two seconds it may take
    QVERIFY(p.waitForFinished(15000));
    // A process killed by an unhandled signal would show as a crash exit, so NormalExit with code
    // 0 proves the program caught the signal and shut down itself.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    // as the close box: settings written beside the other keys, page removed
    const QByteArray ini = readAll(folder.filePath("Travik.ini"));
    // N14=1 is the default written on close, and Keep=yes shows the user's other key survived.
    QVERIFY2(ini.contains("N14=1\r\n") && ini.contains("Keep=yes\r\n"), ini.constData());
    QVERIFY(!QFileInfo::exists(folder.filePath("temp/yandex.html")));
    // the load stopped before its picture; nothing half-written anywhere
    QVERIFY(!QFileInfo::exists(trackPath + ".jpg"));
    // Hidden files are included and every subfolder is walked, so a stray temporary file in any
    // folder fails the test with its name.
    QDirIterator files(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString name = files.next();
        // a file being written has a random suffix until it is renamed into place
        QVERIFY2(QRegularExpression(QStringLiteral("\\.(ini|trs|png|meta)$")).match(name).hasMatch(), qPrintable(name));
    }
}

// Configures the shared simulator with a paced instrument holding two 300-point tracks, starts a
// synchronisation and tries to close in the middle of it. The close must be refused with a
// message, and the exchange must still finish.
void TestShell::closeRefusedDuringAnExchange()
{
    // The configure function is looked up by name in the loaded simulator library.
    auto configure = reinterpret_cast<void (*)(const char *)>(g_hid->resolve("TravikSimConfigure"));
    configure("[Instrument]\r\nSerial=TR00000009\r\nPaced=1\r\n"
              "[Track1]\r\nHeader=01.01.20 10:00:00\r\nPoints=300\r\n"
              "[Track2]\r\nHeader=02.01.20 10:00:00\r\nPoints=300\r\n");
    ScriptedDialogs dialogs;
    Program p(BuildFlavour::travik());
    QVERIFY(p.child<QAction>("N6")->isEnabled());
    // Starts at true so the test also fails if the timer never fired during the exchange.
    bool closedDuring = true;
    // trigger() below returns only when the synchronisation ends, so this timer fires inside it,
    // 150 ms into the exchange.
    QTimer::singleShot(150, p.form.get(), [&] { closedDuring = p.form->close(); });
    p.child<QAction>("N6")->trigger();
    QVERIFY(!closedDuring);
    QVERIFY(dialogs.messages.contains(u"Идёт обмен с прибором, дождитесь его окончания."_qs));
    // the synchronisation went on to its end
    QCOMPARE(QDir(p.path("Traces/TR00000009")).entryList({QStringLiteral("*.trs")}).size(), 2);
    QVERIFY(p.form->close());
    // Detaches the instrument again so later tests sharing the simulator start from a known state.
    configure("[Instrument]\r\nAttached=0\r\n");
}

// On close only the program's own page is deleted from temp; the folder stays because another file
// in it must not be lost.
void TestShell::tempFolderWithOtherFilesStays()
{
    Program p(BuildFlavour::travik());
    QFile page(p.path("temp/yandex.html"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.close();
    QFile other(p.path("temp/keep.txt"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    QVERIFY(p.form->close());
    QVERIFY(!QFileInfo::exists(p.path("temp/yandex.html")));
    QVERIFY(QFileInfo::exists(p.path("temp/keep.txt")));
}

// A socket file left bound with no listener must not stop the first program from serving.
// Malformed clients are dropped without a reply, a later start with a relative track path hands it
// over and exits 0, a bare start only brings the first forward, and the first program removes the
// socket file on exit.
void TestShell::secondStartHandsOver()
{
    // One program per data folder: a later start hands its track over and ends,
    // whichever of the two programs it is.
    QTemporaryDir folder;
    TileServer tiles;
    QVERIFY(writeFile(folder.filePath("Travik.ini"),
                      "[Main]\r\nMap=OSM\r\nMapTiles=" + tiles.addressTemplate().toLatin1() + "\r\n"));
    QVERIFY(writeFile(folder.filePath("sim.ini"), "[Instrument]\r\nAttached=0\r\n"));
    const QString track = folder.filePath("Traces/t.trs");
    QVERIFY(writeFile(track, trackText(21, 21, [](int i) -> QByteArray {
                          return "Lat=" + commaNumber(53.9 + i * 0.0002) + "\r\nLng=" + commaNumber(27.55 + i * 0.0003) +
                                 "\r\nGlub=1,5\r\n";
                      })));
    // a crashed program's socket: bound, nobody listening
    const QString socketPath = SingleInstance::serverPath(folder.path());
    QVERIFY(!socketPath.isEmpty());
    {
        // Zero-initialised, so the copied path is followed by a terminating NUL; the size check
        // below keeps room for it.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(socketPath);
        QVERIFY(size_t(native.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Binding without listen and then closing leaves the socket file on disk with nobody
        // accepting on it.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(socketPath));
    }

    const QString bin = QCoreApplication::applicationDirPath();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TRAVIK_SIM_SCENARIO"), folder.filePath("sim.ini"));
    const QStringList common{"--program-folder", folder.path(), "--hid-library", bin + "/libTravikSim.so"};
    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(bin + "/travik", common);
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!tiles.paths.isEmpty(), 60000); // the map is up

    // Clients that break the rules are dropped and disturb nothing; one that
    // says nothing stays connected while the real handover goes on.
    const auto connected = [&] {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(socketPath);
        return socket->waitForConnected(5000) ? std::move(socket) : nullptr;
    };
    const std::unique_ptr<QLocalSocket> silent = connected();
    QVERIFY(silent);
    // Four malformed messages are built: the four 0xff bytes, a valid message with byte 5 changed,
    // a valid message carrying a relative path, and 200000 bytes of filler.
    QByteArray tooLong(4, '\xff');
    QByteArray wrongTag = SingleInstance::encode({track});
    wrongTag[5] = 'X';
    QByteArray relative = SingleInstance::encode({QStringLiteral("t.trs")});
    for (const QByteArray &garbage : {tooLong, wrongTag, relative, QByteArray(200000, 'j')}) {
        const std::unique_ptr<QLocalSocket> client = connected();
        QVERIFY(client);
        client->write(garbage);
        // The server must close each connection itself; the client only waits.
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), QLocalSocket::UnconnectedState, 15000);
        QVERIFY(client->readAll().isEmpty()); // no "taken"
    }

    // Starts a later instance in the given working folder with the same environment and the shared
    // options appended after its own arguments.
    const auto start = [&](const QString &program, const QStringList &args, const QString &cwd) {
        auto later = std::make_unique<QProcess>();
        later->setProcessEnvironment(env);
        later->setWorkingDirectory(cwd);
        later->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        later->start(bin + '/' + program, args + common);
        return later;
    };
    // a path relative to where the later start ran; the test's own tile server
    // answers the first program meanwhile
    const auto withTrack = start(QStringLiteral("travik-gmap"), {QStringLiteral("t.trs")}, folder.filePath("Traces"));
    QTRY_COMPARE_WITH_TIMEOUT(withTrack->state(), QProcess::NotRunning, 20000);
    QCOMPARE(withTrack->exitCode(), 0);
    // The picture saved beside the track shows that the first program loaded the handed-over file.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(track + ".jpg"), 30000); // the first one opened it
    const auto bare = start(QStringLiteral("travik"), {}, folder.path()); // only brings it forward
    QTRY_COMPARE_WITH_TIMEOUT(bare->state(), QProcess::NotRunning, 20000);
    QCOMPARE(bare->exitCode(), 0);
    // The client that sent nothing is also disconnected in the end, within fifteen seconds.
    QTRY_COMPARE_WITH_TIMEOUT(silent->state(), QLocalSocket::UnconnectedState, 15000);

    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(first.processId()), SIGTERM), 0);
    QVERIFY(first.waitForFinished(15000));
    QCOMPARE(first.exitCode(), 0);
    // A clean exit removes the socket file that the first program took over.
    QVERIFY(!QFileInfo::exists(socketPath));
}

// Showing the window again after a modal About box and after hide/show must not repeat the
// first-activation work. If the settings were read again, the N13 value toggled here would be
// lost.
void TestShell::activationRunsOnce()
{
    Program p(BuildFlavour::travik());
    p.child<QAction>("N13")->trigger();
    // The timer closes the About box because N12Click does not return while the modal box is open.
    QTimer::singleShot(50, p.about, [&] { p.about->close(); });
    p.form->N12Click(); // modal About box and back
    p.form->hide();
    p.form->show();
    QTest::qWait(50);
    QCOMPARE(p.form->activationCount(), 1);
    QVERIFY(p.child<QAction>("N13")->isChecked()); // the settings were not read again
}

// The gmap flavour labels the compare button differently, makes it narrower, has no page timer, no
// temp_img and no temp folder, shows version 1.00, and still writes Travik.ini on close.
void TestShell::gmapDifferences()
{
    Program p(BuildFlavour::travikGmap());
    auto *compare = p.child<QToolButton>("SpeedButton7");
    QCOMPARE(compare->text(), u"Сравнение"_qs);
    // A second travik window exists only for this comparison and is destroyed at the end of the
    // statement.
    QVERIFY(compare->width() < Program(BuildFlavour::travik()).child<QToolButton>("SpeedButton7")->width());
    // Set to p's folder after that temporary window is gone and before the checks that look inside
    // it.
    setProgramFolder(p.dir.path());
    QVERIFY(!p.child<QTimer>("Yandex_tmr"));
    QVERIFY(!p.child<QLabel>("temp_img"));
    QVERIFY(p.child<QTimer>("Timer1")->isActive());
    QVERIFY(!QFileInfo::exists(p.path("temp")));
    QCOMPARE(p.about->findChild<QLabel *>(QStringLiteral("Label3"))->text(), u"Версия 1.00"_qs);
    QVERIFY(p.form->close());
    QVERIFY(QFileInfo::exists(p.path("Travik.ini")));
}

// The first picture swaps to the second on the fifteenth click. Each of the three ways of closing
// must reset both the counter and the pictures.
void TestShell::aboutBoxClicks()
{
    Program p(BuildFlavour::travik());
    TForm3 *about = p.about;
    auto *image1 = about->findChild<QLabel *>(QStringLiteral("Image1"));
    auto *image2 = about->findChild<QLabel *>(QStringLiteral("Image2"));
    QCOMPARE(about->windowTitle(), u"О программе"_qs);
    QCOMPARE(about->size(), QSize(627, 455));
    QCOMPARE(image1->pixmap().size(), QSize(300, 400));
    QCOMPARE(image2->pixmap().size(), QSize(386, 556));
    QCOMPARE(about->findChild<QLabel *>(QStringLiteral("Label3"))->text(), u"Версия 2.00"_qs);
    QCOMPARE(about->findChild<QPushButton *>(QStringLiteral("Button1"))->text(), u"ОК"_qs);

    // each way of closing resets the pictures and the counter
    const std::function<void()> closers[] = {
        [&] { QTest::mouseClick(about->findChild<QPushButton *>(QStringLiteral("Button1")), Qt::LeftButton); },
        [&] { about->close(); }, // the close box
        [&] { QTest::keyClick(about, Qt::Key_Escape); },
    };
    for (const auto &closeIt : closers) {
        about->show();
        // Fourteen clicks are one short of the swap, so the first picture is still shown.
        for (int i = 0; i < 14; ++i)
            QTest::mouseClick(image1, Qt::LeftButton);
        QVERIFY(image1->isVisible());
        QVERIFY(!image2->isVisible());
        closeIt();
        QVERIFY(!about->isVisible());
        about->show();
        QTest::mouseClick(image1, Qt::LeftButton);
        // Had the count survived the close, this fifteenth click overall would have swapped the
        // pictures.
        QVERIFY(image1->isVisible()); // 14 + 1 across a close: the counter restarted
        for (int i = 0; i < 14; ++i)
            QTest::mouseClick(image1, Qt::LeftButton);
        QVERIFY(!image1->isVisible());
        QVERIFY(image2->isVisible());
        QTest::mouseClick(image2, Qt::LeftButton); // the second picture does not react
        // One plus fourteen clicks on the first picture make 15; the click on the second picture
        // is not counted.
        QCOMPARE(about->clickCount(), 15);
        closeIt();
        QCOMPARE(about->clickCount(), 0);
        // Checked relative to the box, since the box is hidden after closing.
        QVERIFY(!image2->isVisibleTo(about));
        QVERIFY(image1->isVisibleTo(about));
    }
}

// Clicking Label5 opens a mail link to the support address. The manual is found beside the
// executable even when the current folder is elsewhere, and the file there is a real PDF.
void TestShell::aboutBoxLinksAndManual()
{
    ScriptedDialogs dialogs;
    Program p(BuildFlavour::travik());
    p.about->show();
    QTest::mouseClick(p.about->findChild<QLabel *>(QStringLiteral("Label5")), Qt::LeftButton);
    QCOMPARE(dialogs.opened, QList<QUrl>{QUrl(QStringLiteral("mailto:") + TForm3::supportAddress())});
    p.about->close();

    // the manual is looked for beside the executable, whatever the current folder
    const QString old = QDir::currentPath();
    // The current folder is moved away so that a lookup relative to it would miss.
    QDir::setCurrent(QDir::tempPath());
    p.child<QAction>("N11")->trigger();
    QDir::setCurrent(old);
    QCOMPARE(dialogs.opened.size(), 2);
    QCOMPARE(dialogs.opened[1], QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + "/Travik.pdf"));
    // Over 10000 bytes and a %PDF start show it is a real document, not an empty placeholder.
    QVERIFY(QFileInfo(dialogs.opened[1].toLocalFile()).size() > 10000);
    QVERIFY(readAll(dialogs.opened[1].toLocalFile()).startsWith("%PDF"));
}

// When the manual cannot be opened, the open attempt is still made and the user gets a message
// naming the file.
void TestShell::manualWithoutViewer()
{
    ScriptedDialogs dialogs;
    dialogs.opens = false;
    Program p(BuildFlavour::travik());
    p.child<QAction>("N11")->trigger();
    const QString manual = QCoreApplication::applicationDirPath() + "/Travik.pdf";
    QCOMPARE(dialogs.opened, QList<QUrl>{QUrl::fromLocalFile(manual)});
    QCOMPARE(dialogs.messages, QStringList{manualNotOpenedMessage(manual)});
    QVERIFY(dialogs.messages[0].contains(manual)); // the user is told where it is
}

// Extracts the delivered manual's text with an external PDF-to-text program and checks that it
// mentions every menu caption and toolbar button of both flavours, plus each travik-cli command.
void TestShell::manualNamesEveryCommand()
{
    // the manual as delivered, read back by a real reader
    QProcess reader;
    reader.start(QStringLiteral("pdftotext"),
                 {QCoreApplication::applicationDirPath() + QStringLiteral("/Travik.pdf"), QStringLiteral("-")});
    QVERIFY(reader.waitForFinished(60000));
    QCOMPARE(reader.exitCode(), 0);
    // simplified() turns line breaks and repeated spaces into single spaces, so a caption split
    // across lines in the PDF still matches.
    const QString manual = QString::fromUtf8(reader.readAllStandardOutput()).simplified();
    QVERIFY(manual.contains(u"Руководство пользователя"_qs));
    for (const BuildFlavour &flavour : {BuildFlavour::travik(), BuildFlavour::travikGmap()}) {
        Program p(flavour);
        QStringList captions;
        // Walks submenus recursively, so items in nested menus are collected too.
        std::function<void(const QList<QAction *> &)> collect = [&](const QList<QAction *> &actions) {
            for (QAction *a : actions) {
                if (!a->isSeparator() && !a->text().isEmpty())
                    captions << a->text().remove(QLatin1Char('&')); // the mnemonics
                if (a->menu())
                    collect(a->menu()->actions());
            }
        };
        collect(p.form->menuBar()->actions());
        for (QToolButton *b : p.child<QWidget>("Panel2")->findChildren<QToolButton *>())
            captions << b->text();
        // Guards against a run where the lookups found almost nothing, which would let every check
        // pass.
        QVERIFY(captions.size() > 20);
        for (const QString &caption : captions)
            QVERIFY2(manual.contains(caption.simplified()), qPrintable(flavour.programName + ": " + caption));
    }
    for (const char *command : {"export", "info", "sync", "list", "stats", "report", "push", "tiles"})
        QVERIFY2(manual.contains(QStringLiteral("travik-cli ") + command), command);
}

// sendEvent delivers at once; both deliveries must each produce the message, showing that the
// first exception did not stop the application from handling the next.
void TestShell::errorDisplayShowsAndGoesOn()
{
    ScriptedDialogs dialogs;
    Thrower t;
    QEvent e(QEvent::User);
    QCoreApplication::sendEvent(&t, &e);
    QCoreApplication::sendEvent(&t, &e);
    QCOMPARE(dialogs.messages, (QStringList{QStringLiteral("Unable to write to /x/y"), QStringLiteral("Unable to write to /x/y")}));
}

// The first comparison holds only while no Qt Russian translator is installed in this process.
// After installQtRussian, Qt's own dialog strings, such as Print and Cancel, come back in Russian.
void TestShell::qtDialogsSpeakRussian()
{
    QCOMPARE(QCoreApplication::translate("QPrintDialog", "Print"), QStringLiteral("Print"));
    QVERIFY(installQtRussian());
    QCOMPARE(QCoreApplication::translate("QPrintDialog", "Print"), u"Печать"_qs);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Отмена"_qs);
}

// The action travels as int so the column uses a plain type that QFETCH can hold. Options may sit
// between files, take a value either after a space or after '=', and everything after "--" is a
// file even if it starts with a dash. Help wins over version, and a third file is an error.
void TestShell::programArguments_data()
{
    using A = ProgramArguments::Action;
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("library");
    QTest::newRow("nothing") << QStringList{} << int(A::Run) << QStringList{} << "" << "";
    QTest::newRow("two files and options")
        << QStringList{"a.trs", "--program-folder", "/d", "b.trs", "--hid-library=/l.so"} << int(A::Run)
        << QStringList{"a.trs", "b.trs"} << "/d" << "/l.so";
    QTest::newRow("after --, a dash is a file") << QStringList{"--", "-x.trs"} << int(A::Run)
                                               << QStringList{"-x.trs"} << "" << "";
    QTest::newRow("help wins") << QStringList{"--version", "-h", "x"} << int(A::Help) << QStringList{"x"} << ""
                               << "";
    QTest::newRow("version") << QStringList{"--version"} << int(A::Version) << QStringList{} << "" << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << int(A::Wrong) << QStringList{} << "" << "";
    QTest::newRow("unknown short option") << QStringList{"-x"} << int(A::Wrong) << QStringList{} << "" << "";
    QTest::newRow("option without value") << QStringList{"--program-folder"} << int(A::Wrong) << QStringList{}
                                          << "" << "";
    QTest::newRow("three files") << QStringList{"a", "b", "c"} << int(A::Wrong) << QStringList{"a", "b", "c"} << ""
                                 << "";
}

// For Wrong rows only the presence of an error text is checked; the other fields are not compared.
void TestShell::programArguments()
{
    QFETCH(QStringList, args);
    QFETCH(int, action);
    QFETCH(QStringList, files);
    QFETCH(QString, folder);
    QFETCH(QString, library);
    const ProgramArguments a = ProgramArguments::parse(args);
    QCOMPARE(int(a.action), action);
    QCOMPARE(a.error.isEmpty(), action != int(ProgramArguments::Action::Wrong));
    if (action == int(ProgramArguments::Action::Wrong))
        return;
    QCOMPARE(a.files, files);
    QCOMPARE(a.programFolder, folder);
    QCOMPARE(a.hidLibrary, library);
}

// Each row gives the program, its arguments, the expected exit code, and text that must appear in
// its output.
void TestShell::answersWithoutWindow_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // in standard output, else in standard error
    QTest::newRow("help") << "travik" << QStringList{"--help"} << 0 << "usage: travik ";
    QTest::newRow("version") << "travik" << QStringList{"--version"} << 0 << "travik 2.00\n";
    QTest::newRow("gmap version") << "travik-gmap" << QStringList{"--version"} << 0 << "travik-gmap 1.00\n";
    QTest::newRow("cli version") << "travik-cli" << QStringList{"--version"} << 0 << "travik-cli 2.00\n";
    QTest::newRow("unknown option") << "travik" << QStringList{"--bogus"} << 2 << "travik: unknown option --bogus\n";
    QTest::newRow("three files") << "travik" << QStringList{"a", "b", "c"} << 2 << "travik: at most two track files";
}

// Runs each executable with a temporary XDG_DATA_HOME and working folder. It must answer without a
// window and leave the binary folder's listing unchanged and both temporary folders empty. Exit
// code 2 also requires the usage line on standard error.
void TestShell::answersWithoutWindow()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    // run where nothing may appear: neither the data folder nor the current one changes
    QTemporaryDir home, cwd;
    const QString bin = QCoreApplication::applicationDirPath();
    const QStringList before = QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd.path());
    p.start(bin + '/' + program, args);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    const QString text = QString::fromLocal8Bit(exitCode == 0 ? p.readAllStandardOutput() : p.readAllStandardError());
    QVERIFY2(text.contains(out), qPrintable(text));
    if (exitCode == 2)
        QVERIFY(text.contains(QLatin1String("usage: travik")));
    QCOMPARE(QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QVERIFY(QDir(home.path()).isEmpty());
    QVERIFY(QDir(cwd.path()).isEmpty());
}

// Drives a real file dialog through its child widgets. Switching to the second filter and typing
// "export" must produce export.gpx and report that filter as chosen, while cancelling must return
// an empty string.
void TestShell::saveDialogTakesTheFilterExtension()
{
    // the real dialog: the user switches to the second filter and types a name without an extension
    QTemporaryDir dir;
    const QStringList filters{QStringLiteral("CSV (*.csv)"), QStringLiteral("GPX 1.1 (*.gpx)")};
    QString seenName;
    // A zero timer fires once the modal dialog's own event loop is running, so the dialog is the
    // active modal widget by then.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(types && name);
        seenName = name->text();
        QCOMPARE(dialog->labelText(QFileDialog::Accept), u"Сохранить"_qs);
        types->setCurrentIndex(1);
        // setCurrentIndex alone emits only currentIndexChanged, so the activation signals are
        // emitted to imitate a pick the dialog reacts to.
        emit types->activated(1); // as a pick with the mouse does
        emit types->textActivated(types->currentText());
        name->setText(QStringLiteral("export"));
        QMetaObject::invokeMethod(dialog, "accept"); // the "Save" button
    });
    QString chosen;
    const QString path = userDialogs().saveFileName(QStringLiteral(u"Экспорт трассы"), dir.filePath(QStringLiteral("t.csv")),
                                                    filters, filters[0], &chosen);
    // The dialog first shows the proposed name "t.csv" from the given path.
    QCOMPARE(seenName, QStringLiteral("t.csv"));
    QCOMPARE(path, dir.filePath(QStringLiteral("export.gpx")));
    QCOMPARE(chosen, filters[1]);
    // cancelled: nothing
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    QCOMPARE(userDialogs().saveFileName(QString(), dir.filePath(QStringLiteral("t.csv")), filters, filters[0], &chosen),
             QString());
}

// Each box is closed by a zero timer that records every non-empty label with its text format. The
// markup-like text must appear with the plain text format, a cancelled input box gives nullopt,
// and an accepted one returns its prefilled text unchanged.
void TestShell::realBoxesShowPlainTextAndCancel()
{
    // The program's own boxes, answered by closing them: a text from a file or
    // the instrument is shown as it is, never as markup.
    const QString text = QStringLiteral("<b>a<b and c>d</b>");
    QStringList shown;
    auto answer = [&shown](bool accept) {
        QTimer::singleShot(0, [&shown, accept] {
            QWidget *box = QApplication::activeModalWidget();
            // Nothing is recorded if no modal box is open when the timer fires.
            if (!box)
                return;
            for (QLabel *l : box->findChildren<QLabel *>())
                if (!l->text().isEmpty())
                    shown << QStringLiteral("%1:%2").arg(l->textFormat() == Qt::PlainText ? "plain" : "rich", l->text());
            auto *d = qobject_cast<QDialog *>(box);
            accept ? d->accept() : d->reject();
        });
    };
    answer(true);
    userDialogs().showMessage(text);
    QVERIFY(shown.contains(QStringLiteral("plain:") + text));
    shown.clear();
    answer(false);
    // The question text is shown plain and the rejected box yields no value.
    QCOMPARE(userDialogs().inputBox(text, QStringLiteral("prefilled")), std::nullopt); // cancelled: nothing
    QVERIFY(shown.contains(QStringLiteral("plain:") + text));
    answer(true);
    QCOMPARE(userDialogs().inputBox(QStringLiteral("p"), QStringLiteral("prefilled")), QStringLiteral("prefilled"));
}

// The simulator library stays loaded for the whole run because hid lives until main returns, after
// qExec.
int main(int argc, char **argv)
{
    // Qt requires this attribute to be set before the application object is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TravikApplication app(argc, argv);
    auto hid = loadSimulator();
    g_hid = hid.get();
    TestShell test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_shell.moc"
