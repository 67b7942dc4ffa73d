/*
 * Drives the track-handling parts of the program through Qt Test: the file chooser dialog, loading
 * main and compared tracks, the survey commands, printing, export, the report and the window's
 * layout. Each main-window test builds a `Window`, which starts the real main form over a fresh
 * program folder with scripted dialogs and a map pane that records its script calls. Most tests
 * follow the same order: write track files with `track`, answer the chooser through `choose`, fire
 * a form handler or menu action, then check the recorded map calls, the chart, the dialogs' log
 * and the files on disk. `main` loads the device simulator once and shares it with every `Window`
 * through `g_hid`.
 */
#include "ChartPane.h"
#include "Cp1251.h"
#include "HidLibrary.h"
#include "HostileJpeg.h"
#include "JpegCodec.h"
#include "TestSimulator.h"
#include "LineChart.h"
#include "MapKindSwitch.h"
#include "NumberFormat.h"
#include "ProgramFolder.h"
#include "ReportCommand.h"
#include "SurveyReport.h"
#include "RealReaders.h"
#include "ConnectionTest.h"
#include "RecordingMapPane.h"
#include "StatusLabel.h"
#include "ScriptedDialogs.h"
#include "TestFiles.h"
#include "TForm2.h"
#include "TrackListing.h"
#include "TrackSet.h"
#include "StatisticsText.h"
#include "SurveyCommands.h"
#include "IniDocument.h"
#include "TForm3.h"
#include "THIDtestForm.h"
#include "TrackFile.h"
#include "TrackCsv.h"
#include "TrackExport.h"
#include "DatabasePushCommand.h"
#include "ExportFormats.h"
#include "TrackExportCommand.h"
#include "TrackFolders.h"
#include "TrackLoader.h"
#include "TrackText.h"
#include "TravikApplication.h"
#include "WindowRig.h"
#include "YandexMap.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTableView>
#include <QTextCharFormat>
#include <QTreeWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QPrinter>
#include <QTableWidget>
#include <QtTest>

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {

// Set once in `main` before any test runs and owned there; every `Window` hands it to `WindowRig`,
// so it must stay valid for the whole test run.
HidLibrary *g_hid = nullptr;

// Builds the text of a track file of `dots` points, where point i carries decimal-comma values
// that grow with i. For i = 2 that is Lat 53,902, Lng 27,52, Glub 1,2 and Tok 102. In these tests
// the loaded point count comes out one below `dots`: track(4) yields three map points, and
// track(1) counts as an empty track. `frSel` sets each point's fr_sel_flag, and `info` is passed
// through to `trackText`.
QByteArray track(int dots, int frSel = 2, const QByteArray &info = "Info=\r\n")
{
    return trackText(
        dots, dots,
        [frSel](int i) -> QByteArray {
            // Lng is "27,5" followed by i, so i = 3 reads 27,53. The values step by 0,01 only
            // while i stays below 10.
            return "Lat=53," + QByteArray::number(900 + i) + "\r\nLng=27,5" + QByteArray::number(i) + "\r\nGlub=1," +
                   QByteArray::number(i) + "\r\nTok=" + QByteArray::number(100 + i) +
                   "\r\nfr_sel_flag=" + QByteArray::number(frSel) + "\r\n";
        },
        info);
}

// The main window on a fresh program folder, with a recording map.
struct Window : WindowRig {
    // `filesAtStart`, given the window before it is shown, names the track
    // files of the command line.
    explicit Window(const std::function<QStringList(Window &)> &filesAtStart = {}) : WindowRig(*g_hid)
    {
        // The window is given the recording map, so every script call the form makes to its map
        // ends up in `map.calls`.
        Options o{.map = &map};
        // Leaving `filesAtStart` empty gives a plain start with no command-line files. When it is
        // set, the callback receives this `Window`, so it can write files under `dir` before the
        // form opens them.
        if (filesAtStart)
            o.filesAtStart = [this, filesAtStart] { return filesAtStart(*this); };
        // QVERIFY inside a constructor only returns from the constructor. A failed start is
        // reported, but the test body still goes on.
        QVERIFY(start(o));
    }
    // `finish` runs in the destructor body, before `map` and `dialogs` are destroyed, so the form
    // is torn down while the pane it calls and the dialogs it uses still exist.
    ~Window() { finish(); }
    // Returns the recorded map calls that begin with `prefix`, in call order. For example,
    // "ya_add_point(" with its parenthesis matches main-track points but not "ya_add_point1("
    // calls.
    QStringList callsStarting(const char *prefix) const
    {
        QStringList out;
        for (const QString &c : map.calls)
            if (c.startsWith(QLatin1String(prefix)))
                out << c;
        return out;
    }

    // Declared before `map` and constructed after the `WindowRig` base. Tests queue answers here
    // and read back the prompts, prefills, messages and save requests.
    ScriptedDialogs dialogs;
    // Records every map call as a string. `ready`, `online` and `drawWaits` let tests stage the
    // map page's state.
    RecordingMapPane map;
};

} // namespace

// Each private slot is a Qt Test case. A slot ending in `_data` supplies the rows for the case of
// the same name, and `init` runs before every case.
class TestTracks : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Every expected number string in these tests ("0,7", "1,25", "33 кГц") assumes a comma
        // decimal separator. Setting it before each case keeps a test that changes it from leaking
        // into the next one.
        numfmt::setDecimalSeparator(',');
    }

    void dateMasks_data();
    void dateMasks();
    void chooserLists();
    void chooserRows();
    void recordingTimes_data();
    void recordingTimes();
    void chooserWithoutFolders();
    void chooserLoadsOnlyASelectedFile();
    void dataShownAsPlainText();

    void emptyTrack();
    void seriesHoldTheLoadedPoints();
    void minCoverAsked_data();
    void minCoverAsked();
    void surveyDialogs();
    void unreadableTrackSaysWhy();
    void loadMain();
    void frequencyAndDescriptionCaptions();
    void comparedLoad();
    void filesFromCommandLine_data();
    void filesFromCommandLine();
    void filesWaitForTheMap();
    void previewKeptWhenItExists();
    void compareButtonAndDescription();
    void printoutOfALoadedTrack();
    void exportFromTheWindow();
    void exportNeverOverTheTrack();
    void pushFromTheWindow();
    void reportFromTheWindow();
    void browserStaysHiddenWhileLoading();
    void windowSizes_data();
    void windowSizes();
};

void TestTracks::dateMasks_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("mask");
    // The mask is day_month_two-digit-year and then a wildcard. For example, 9 January 2020
    // becomes "09", "01" and "20", giving "09_01_20*.trs".
    QTest::newRow("9 January 2020") << QDate(2020, 1, 9) << "09_01_20*.trs";
    QTest::newRow("year 2000") << QDate(2000, 12, 31) << "31_12_00*.trs";
    QTest::newRow("5 March 2015") << QDate(2015, 3, 5) << "05_03_15*.trs";
}

void TestTracks::dateMasks()
{
    QFETCH(QDate, date);
    QFETCH(QString, mask);
    QCOMPARE(BuildDateMask(date), mask);
}

void TestTracks::chooserLists()
{
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    setProgramFolder(dir.path());
    // Two folders share one alias on purpose, so that the combo must keep them apart as separate
    // entries. C000000003 gets no Psevdo.ini at all.
    writeFile(dir.filePath("Traces/B000000002/Psevdo.ini"), cp1251::encode(u"[Main]\r\nName=Север\r\n"));
    writeFile(dir.filePath("Traces/A000000001/Psevdo.ini"), cp1251::encode(u"[Main]\r\nName=Север\r\n"));
    writeFile(dir.filePath("Traces/C000000003/01_01_24_10_00_00.trs"), track(3));
    writeFile(dir.filePath("Traces/A000000001/05_03_15_12_00_00.trs"), track(3, 2, cp1251::encode(u"Info=Кабель\r\n")));
    writeFile(dir.filePath("Traces/A000000001/06_03_15_12_00_00.trs"), track(3));
    writeFile(dir.filePath("Traces/B000000002/05_03_15_09_00_00.trs"), track(3));
    TForm2 chooser;
    QCOMPARE(chooser.windowTitle(), u"Загрузка файла"_qs);
    // The chooser opens at a fixed size of 1000 × 560.
    QCOMPARE(chooser.size(), QSize(1000, 560)); // every column whole at 1366 × 768
    auto *combo = chooser.findChild<QComboBox *>("ComboBox1");
    auto *files = chooser.findChild<QTreeWidget *>("FileListBox1");
    auto *date = chooser.findChild<QDateEdit *>("DateTimePicker1");
    // The date picker starts at today. The test moves it to 5 March 2015 so that the folders'
    // files fall on known days.
    QCOMPARE(date->date(), QDate::currentDate());
    date->setDate(QDate(2015, 3, 5));
    chooser.show();
    // sorted by alias, then folder; "Null" for a folder without Psevdo.ini
    QCOMPARE(combo->count(), 3);
    // "Null" sorts first and stands for C000000003, which has no Psevdo.ini. The two equal aliases
    // then follow in folder order, A before B.
    QCOMPARE(combo->itemText(0), QStringLiteral("Null"));
    QCOMPARE(combo->itemText(1), u"Север"_qs);
    QCOMPARE(combo->itemText(2), u"Север"_qs);
    QCOMPARE(files->topLevelItemCount(), 0); // C000000003 has nothing of 5 March 2015
    // the calendar speaks Russian whatever the system's language; the days of the folder's tracks in bold
    QCalendarWidget *calendar = date->calendarWidget();
    QCOMPARE(calendar->locale().language(), QLocale::Russian);
    const QAbstractItemModel *days = calendar->findChild<QTableView *>()->model();
    QStringList header;
    for (int c = 0; c < days->columnCount(); ++c)
        header << days->index(0, c).data().toString();
    // Reads the first row of the calendar's table view as its day-name header and compares it with
    // Russian day abbreviations starting on Monday.
    QCOMPARE(header.join(' ').trimmed(), u"пн вт ср чт пт сб вс"_qs);
    // Collects the calendar days whose text format is bold, which are the days that have tracks in
    // the selected folder.
    auto boldDays = [&] {
        QList<QDate> days;
        for (auto [day, format] : calendar->dateTextFormat().asKeyValueRange())
            if (format.fontWeight() == QFont::Bold)
                days << day;
        return days;
    };
    // Index 0 is C000000003, whose only track is dated 1 January 2024, so that is the only bold
    // day.
    QCOMPARE(boldDays(), QList<QDate>{QDate(2024, 1, 1)});
    combo->setCurrentIndex(1);   // the same alias twice: each its own folder
    QCOMPARE(files->topLevelItemCount(), 1);
    // Folder A holds tracks of 5 and 6 March 2015, so both days are bold, while the list shows
    // only the file of the picked date, 5 March.
    QCOMPARE(boldDays(), (QList<QDate>{QDate(2015, 3, 5), QDate(2015, 3, 6)}));
    QCOMPARE(files->topLevelItem(0)->text(TForm2::FileColumn), QStringLiteral("05_03_15_12_00_00.trs"));
    combo->setCurrentIndex(2);
    // Index 2 is folder B, whose 5 March file was recorded at 09:00 rather than 12:00. This shows
    // that the two equal aliases really open different folders.
    QCOMPARE(files->topLevelItem(0)->text(TForm2::FileColumn), QStringLiteral("05_03_15_09_00_00.trs"));
    combo->setCurrentIndex(1);
    // the description and the preview (none yet: the no-preview picture)
    files->setCurrentItem(files->topLevelItem(0));
    // Label1 shows the selected file's Info text, decoded from CP1251.
    QCOMPARE(chooser.findChild<QLabel *>("Label1")->text(), u"Кабель"_qs);
    auto *image = chooser.findChild<QLabel *>("Image1");
    // Kept as the reference picture. The hostile previews below must come out pixel-equal to it.
    const QImage noPreview = image->pixmap().toImage();
    QVERIFY(!noPreview.isNull());
    // a preview that would cost too much to decode is not decoded: the no-preview picture
    for (const QByteArray &hostile : {jpegWithScans(QSize(300, 200), 3000), jpegClaiming(QSize(16384, 16384))}) {
        QVERIFY(writeFile(dir.filePath("Traces/A000000001/05_03_15_12_00_00.trs.jpg"), hostile));
        // FileListBox1Click is called directly so that the new .jpg written beside the selected
        // track is read again.
        chooser.FileListBox1Click();
        QCOMPARE(image->pixmap().toImage(), noPreview);
    }
    // all files
    chooser.findChild<QCheckBox *>("CheckBox1")->setChecked(true);
    chooser.CheckBox1Click();
    // With every file listed the date no longer filters, so the picker is disabled. Folder A's two
    // files both appear.
    QVERIFY(!date->isEnabled());
    QCOMPARE(files->topLevelItemCount(), 2);
    // typed text that names no instrument: no files, no out-of-range folder
    combo->setEditText(QStringLiteral("nobody"));
    chooser.ComboBox1Change();
    QCOMPARE(files->topLevelItemCount(), 0);
    // With the list empty, Button1Click must leave ChosenPath empty rather than pick a stale or
    // out-of-range entry.
    chooser.Button1Click(); // nothing selected
    QCOMPARE(chooser.ChosenPath, QString());
    // closing through the frame acts like "Отмена"
    chooser.ChosenPath = QStringLiteral("/earlier.trs");
    chooser.show();
    chooser.close();
    QCOMPARE(chooser.ChosenPath, QString());
    // None of these steps may raise a message box, hostile previews included.
    QVERIFY(dialogs.messages.isEmpty());
    // The program folder is global state. It is reset here so that later tests do not read this
    // temporary directory, which is deleted when `dir` goes out of scope.
    setProgramFolder(QString());
}

void TestTracks::chooserRows()
{
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    setProgramFolder(dir.path());
    const QString folder = dir.filePath("Traces/A000000001/");
    writeFile(folder + "05_03_15_12_00_00.trs", track(4, 2, cp1251::encode(u"Info=Кабель 10 кВ\r\n")));
    // With the Info line left out entirely, the Description column shows "Описание файла" in its
    // place.
    writeFile(folder + "05_03_15_09_00_00.trs", track(2, 2, "")); // no Info
    writeFile(folder + "06_03_15_08_00_00.trs", track(0));
    writeFile(folder + "notes.trs", track(3));
    // The name has the right shape but day 32, so the file gets no time and sorts among the names
    // without one.
    writeFile(folder + "32_01_15_00_00_00.trs", track(3)); // no such day
    // Main after the points, as a hand-edited file may have it: read in full
    const QByteArray late = track(6);
    // The file starts at its first point section and has the Main section appended after the
    // points. Dots_Count=6 gives five points, and the description "Конец" is still read.
    writeFile(folder + "01_01_14_10_00_00.trs",
              late.mid(late.indexOf("[Dot_0]")) + cp1251::encode(u"[Main]\r\nDots_Count=6\r\nInfo=Конец\r\n"));
    TForm2 chooser;
    // Shows every file of the folder, whatever the date picker holds, so that all six rows can be
    // checked.
    chooser.setAllTrackFiles(true);
    chooser.show();
    auto *files = chooser.findChild<QTreeWidget *>("FileListBox1");
    QCOMPARE(files->columnCount(), 6);
    QCOMPARE(files->headerItem()->text(TForm2::TimeColumn), u"Дата и время"_qs);
    QCOMPARE(files->headerItem()->text(TForm2::LengthColumn), u"Длина"_qs);
    QCOMPARE(files->headerItem()->text(TForm2::SpanColumn), u"Время записи"_qs);
    QCOMPARE(files->headerItem()->text(TForm2::PointsColumn), u"Точек"_qs);
    QCOMPARE(files->headerItem()->text(TForm2::DescriptionColumn), u"Описание"_qs);
    // newest first; names that carry no time last, by name
    const QStringList expected[] = {
        {u"06.03.2015 08:00:00"_qs, u"0"_qs, QString(), u"06_03_15_08_00_00.trs"_qs},
        {u"05.03.2015 12:00:00"_qs, u"3"_qs, u"Кабель 10 кВ"_qs, u"05_03_15_12_00_00.trs"_qs},
        {u"05.03.2015 09:00:00"_qs, u"1"_qs, u"Описание файла"_qs, u"05_03_15_09_00_00.trs"_qs},
        {u"01.01.2014 10:00:00"_qs, u"5"_qs, u"Конец"_qs, u"01_01_14_10_00_00.trs"_qs},
        {QString(), u"2"_qs, QString(), u"32_01_15_00_00_00.trs"_qs},
        {QString(), u"2"_qs, QString(), u"notes.trs"_qs},
    };
    QCOMPARE(files->topLevelItemCount(), int(std::size(expected)));
    for (int r = 0; r < files->topLevelItemCount(); ++r) {
        QStringList row;
        // Only the synchronous columns are read here; Length and Span are filled in later.
        for (int c : {TForm2::TimeColumn, TForm2::PointsColumn, TForm2::DescriptionColumn, TForm2::FileColumn})
            row << files->topLevelItem(r)->text(c);
        QCOMPARE(row, expected[r]);
    }
    // the length and the recording's span come from another thread, as the file says
    QTRY_VERIFY(chooser.measured());
    QString problem;
    // Reads the same file independently, so that the row's length can be compared with the value
    // the survey code formats.
    const auto measured = readLoadedTrack(folder + "05_03_15_12_00_00.trs", &problem);
    QVERIFY(measured);
    // Row 1 is 05_03_15_12_00_00.trs, second in the newest-first order.
    QCOMPARE(files->topLevelItem(1)->text(TForm2::LengthColumn), survey::metres(measured->length(), 0));
    QCOMPARE(files->topLevelItem(0)->text(TForm2::LengthColumn), QString()); // an empty file has none
    // the date filter still holds, and the path is the row's file
    chooser.setAllTrackFiles(false);
    chooser.findChild<QDateEdit *>("DateTimePicker1")->setDate(QDate(2015, 3, 5));
    // Switching back to date filtering leaves only the two 5 March files, newest first.
    QCOMPARE(files->topLevelItemCount(), 2);
    QCOMPARE(files->topLevelItem(0)->text(TForm2::FileColumn), u"05_03_15_12_00_00.trs"_qs);
    files->setCurrentItem(files->topLevelItem(1));
    chooser.Button1Click();
    // Row 1 after the filter is the 09:00 file. ChosenPath is the folder plus that row's file
    // name, not the name in row 0.
    QCOMPARE(chooser.ChosenPath, folder + "05_03_15_09_00_00.trs");
    setProgramFolder(QString());
}

void TestTracks::recordingTimes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QDateTime>("time");
    QTest::newRow("as synchronised") << u"21_10_14_08_30_00.trs"_qs << QDateTime(QDate(2014, 10, 21), QTime(8, 30));
    QTest::newRow("year 00") << u"01_01_00_00_00_01.trs"_qs << QDateTime(QDate(2000, 1, 1), QTime(0, 0, 1));
    QTest::newRow("29 February") << u"29_02_24_23_59_59.trs"_qs << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59));
    // The name must also form a real date and time: 2023 is not a leap year, hour 24 does not
    // exist, and a name with only five fields is rejected.
    QTest::newRow("29 February, no leap year") << u"29_02_23_10_00_00.trs"_qs << QDateTime();
    QTest::newRow("hour 24") << u"01_01_20_24_00_00.trs"_qs << QDateTime();
    QTest::newRow("short") << u"01_01_20_10_00.trs"_qs << QDateTime();
    QTest::newRow("any name") << u"track.trs"_qs << QDateTime();
}

void TestTracks::recordingTimes()
{
    QFETCH(QString, name);
    QFETCH(QDateTime, time);
    // `recordingTime` returns an optional; an empty one is mapped to an invalid QDateTime to match
    // the rows that expect no time.
    QCOMPARE(recordingTime(name).value_or(QDateTime()), time);
}

void TestTracks::chooserWithoutFolders()
{
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    setProgramFolder(dir.path());
    TForm2 chooser;
    chooser.ChosenPath = QStringLiteral("/earlier.trs");
    // `choose()` may run a modal loop. The single-shot close at two seconds keeps the test from
    // hanging if the chooser does not close itself.
    QTimer::singleShot(2000, &chooser, [&] { chooser.close(); }); // bounded, should it not close itself
    QCOMPARE(chooser.choose(), QString());
    // The empty program folder has no track folders, so the chooser reports that and returns no
    // path, also clearing the earlier one.
    QCOMPARE(dialogs.messages, QStringList{u"Нет сохранённых трасс !!!"_qs});
    setProgramFolder(QString());
}

void TestTracks::chooserLoadsOnlyASelectedFile()
{
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    setProgramFolder(dir.path());
    writeFile(dir.filePath("Traces/A000000001/a.trs"), track(3));
    writeFile(dir.filePath("Traces/A000000001/b.trs"), track(3));
    writeFile(dir.filePath("Traces/A000000001/c.trs"), track(3));
    TForm2 chooser;
    chooser.findChild<QCheckBox *>("CheckBox1")->setChecked(true);
    chooser.CheckBox1Click();
    auto *files = chooser.findChild<QTreeWidget *>("FileListBox1");
    const QString folder = dir.filePath("Traces/A000000001/");
    struct Step {
        const char *what;
        std::function<void()> act;
        QString chosen;
        bool accepted;
    };
    // Each step runs on the shown chooser, with a name used for failure reports, the path expected
    // afterwards and whether the dialog should end Accepted.
    const Step steps[] = {
        // the list got the focus: Qt makes row 0 current, but nothing is selected
        {"Загрузка without a selection", [&] {
             // NoUpdate moves the current index without selecting the row. Button1Click must then
             // accept with no path, because nothing is actually selected.
             files->selectionModel()->setCurrentIndex(files->model()->index(0, 0), QItemSelectionModel::NoUpdate);
             chooser.Button1Click();
         }, QString(), true},
        {"Enter on a selected file", [&] {
             files->setCurrentItem(files->topLevelItem(1));
             QTest::keyClick(files, Qt::Key_Return);
         }, folder + "b.trs", true},
        {"arrow, then Enter", [&] {
             files->setCurrentItem(files->topLevelItem(0));
             // Starting at row 0, two Down presses reach row 2, c.trs. Key_Enter on the keypad
             // must accept just as Return does.
             QTest::keyClick(files, Qt::Key_Down);
             QTest::keyClick(files, Qt::Key_Down);
             QTest::keyClick(files, Qt::Key_Enter);
         }, folder + "c.trs", true},
        {"Escape", [&] {
             files->setCurrentItem(files->topLevelItem(1));
             // Escape rejects the dialog and clears ChosenPath, even with a row selected.
             QTest::keyClick(files, Qt::Key_Escape);
         }, QString(), false},
    };
    for (const Step &step : steps) {
        // Each step starts from the same non-empty path and a shown dialog, so that a step which
        // leaves the path alone or never closes the dialog is caught.
        chooser.ChosenPath = QStringLiteral("/earlier.trs");
        chooser.show();
        QVERIFY(chooser.isVisible());
        step.act();
        QVERIFY2(!chooser.isVisible(), step.what);
        QCOMPARE(chooser.ChosenPath, step.chosen);
        QCOMPARE(chooser.result() == QDialog::Accepted, step.accepted);
    }
    setProgramFolder(QString());
}

void TestTracks::dataShownAsPlainText()
{
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    setProgramFolder(dir.path());
    // The text looks like markup and is even ill-formed, so a rich-text label would show it
    // differently from the raw string.
    const QString description = QStringLiteral("<b>a<b and c>d</b>");
    writeFile(dir.filePath("Traces/A000000001/a.trs"), track(3, 2, "Info=" + description.toLatin1() + "\r\n"));
    TForm2 chooser;
    chooser.findChild<QCheckBox *>("CheckBox1")->setChecked(true);
    chooser.CheckBox1Click();
    chooser.show();
    auto *files = chooser.findChild<QTreeWidget *>("FileListBox1");
    files->setCurrentItem(files->topLevelItem(0));
    auto *label = chooser.findChild<QLabel *>("Label1");
    QCOMPARE(label->text(), description);
    // Plain text format makes the label show the description exactly as stored, tags included.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    chooser.hide();
    setProgramFolder(QString());
    // the main window's texts that data reach
    Window w;
    // Label1 and Label2 on the main form must be plain text as well.
    for (const char *name : {"Label1", "Label2"})
        QCOMPARE(w.form->findChild<QLabel *>(QString::fromLatin1(name))->textFormat(), Qt::PlainText);
}

void TestTracks::emptyTrack()
{
    Window w;
    writeFile(w.trackPath("01_01_24_00_00_00.trs"), track(1));
    w.choose(QStringLiteral("01_01_24_00_00_00.trs"));
    // Track files here hold one dot, which loads as no points. The load must say so with a message
    // box and draw nothing on chart or map.
    w.form->N7Click();
    QCOMPARE(w.dialogs.messages, QStringList{u"Файл трассы пустой!!!"_qs});
    QCOMPARE(w.chart()->count(ChartPane::tok), 0);
    QVERIFY(w.callsStarting("ya_add_point").isEmpty());
    // The path is stored even though the load was empty, which leaves N8 enabled below.
    QCOMPARE(w.form->tracks().chosenMainPath(), w.trackPath("01_01_24_00_00_00.trs")); // set also for an empty file
    QVERIFY(w.action("N8")->isEnabled());
}

void TestTracks::seriesHoldTheLoadedPoints()
{
    Window w;
    writeFile(w.trackPath("a.trs"), track(7));
    writeFile(w.trackPath("b.trs"), track(4));
    writeFile(w.trackPath("c.trs"), track(9));
    writeFile(w.trackPath("empty.trs"), track(1));
    // True when each of the four chart series of both slots, starting at `firstSeries(slot)`,
    // holds exactly as many points as that slot's loaded track.
    const auto same = [&] {
        for (const TrackSlot slot : {TrackSlot::Main, TrackSlot::Compared})
            for (int s = ChartPane::firstSeries(slot); s < ChartPane::firstSeries(slot) + 4; ++s)
                if (w.chart()->count(s) != w.form->tracks().track(slot).count())
                    return false;
        return true;
    };
    struct Step {
        const char *file;
        TrackSlot slot;
        int main, compared;
    };
    // a main load, a compared one, an empty file, a missing one, and a shorter track in each place
    for (const Step &s : {Step{"a.trs", TrackSlot::Main, 6, 0}, Step{"c.trs", TrackSlot::Compared, 6, 8},
                          Step{"empty.trs", TrackSlot::Main, 6, 8}, Step{"gone.trs", TrackSlot::Compared, 6, 8},
                          Step{"b.trs", TrackSlot::Compared, 6, 3}, Step{"b.trs", TrackSlot::Main, 3, 3}}) {
        w.form->loader().LoadTrack(w.trackPath(s.file), s.slot);
        QVERIFY2(same(), s.file);
        QCOMPARE(w.form->tracks().main().count(), s.main);
        QCOMPARE(w.form->tracks().compared().count(), s.compared);
    }
    // The failed loads did not change the path either; only the last successful main load, b.trs,
    // is recorded.
    QCOMPARE(w.form->tracks().main().path(), w.trackPath("b.trs"));
}

void TestTracks::minCoverAsked_data()
{
    QTest::addColumn<QString>("answer");
    // The default "?" passed to readString separates an absent key from one kept with an empty
    // value.
    QTest::addColumn<QString>("kept");   // MinCover in Travik.ini afterwards
    QTest::addColumn<bool>("refused");
    // Each row gives the second answer, the value expected in the ini file afterwards, and whether
    // a refusal message is expected. The first answer always sets 0,5.
    QTest::newRow("comma") << "0,7" << "0,7" << false;
    // Surrounding spaces and a decimal point are accepted, and the value is stored with the comma
    // separator.
    QTest::newRow("point") << " 1.25 " << "1,25" << false;
    QTest::newRow("empty turns it off") << "" << "" << false;
    QTest::newRow("zero turns it off") << "0" << "" << false;
    // A refused answer keeps the 0,5 set by the first answer.
    QTest::newRow("not a number") << "глубоко" << "0,5" << true;
    QTest::newRow("negative") << "-0,5" << "0,5" << true;
    QTest::newRow("above 20 m") << "20,5" << "0,5" << true;
}

void TestTracks::minCoverAsked()
{
    QFETCH(QString, answer);
    QFETCH(QString, kept);
    QFETCH(bool, refused);
    Window w;
    writeFile(w.trackPath("a.trs"), track(8));
    QVERIFY(w.form->loader().LoadTrack(w.trackPath("a.trs"), TrackSlot::Main));
    // Two answers for two triggers: the first sets 0,5 and the second gives the row's answer.
    w.dialogs.answers = QStringList{QStringLiteral("0,5"), answer};
    w.action("SurveyMinCover")->trigger();
    w.action("SurveyMinCover")->trigger();
    // The second prompt is prefilled with the minimum then in force, which is 0,5 for every row.
    QCOMPARE(w.dialogs.prefills.last(), QStringLiteral("0,5")); // the minimum in force is offered
    QCOMPARE(w.dialogs.messages, refused ? QStringList{SurveyCommands::minCoverRefusal()} : QStringList());
    QCOMPARE(IniDocument::load(w.path("Travik.ini")).readString(u"Main", u"MinCover", QStringLiteral("?")), kept);
    // The chart draws a reference line only while a minimum is kept, so an emptied or zero answer
    // removes it.
    QCOMPARE(w.chart()->referenceValue().has_value(), !kept.isEmpty());
}

void TestTracks::surveyDialogs()
{
    Window w;
    // The statistics action stays disabled until a track is loaded.
    QVERIFY(!w.action("SurveyStatistics")->isEnabled()); // nothing loaded yet
    // track(8) loads seven points with depths 1,0 to 1,6. Against a minimum of 1,25 the first
    // three points lie below it, forming one shallow section.
    writeFile(w.trackPath("a.trs"), track(8)); // depths 1,0 … 1,6: 1,0 1,1 1,2 below 1,25
    QVERIFY(w.form->loader().LoadTrack(w.trackPath("a.trs"), TrackSlot::Main));
    QVERIFY(w.action("SurveyStatistics")->isEnabled());
    w.action("SurveyStatistics")->trigger();
    QCOMPARE(w.dialogs.texts.size(), 1);
    QCOMPARE(w.dialogs.texts[0].first, u"Статистика трассы"_qs);
    // The dialog text is passed as the failure message, so a mismatch shows the whole statistics
    // text.
    QVERIFY2(w.dialogs.texts[0].second.contains(u"Точек: 7\n"_qs), qPrintable(w.dialogs.texts[0].second));
    QVERIFY(w.dialogs.texts[0].second.contains(u"Глубина наименьшая: 1 м на пикете 0,0 м"_qs));

    // the sections want a minimum first
    w.action("SurveySections")->trigger();
    // With no minimum set yet, asking for the sections shows a message instead of a table.
    QCOMPARE(w.dialogs.messages, QStringList{SurveyCommands::noSectionsMessage()});
    w.dialogs.answers = QStringList{QStringLiteral("1,25")};
    w.action("SurveyMinCover")->trigger();
    w.action("SurveySections")->trigger();
    auto *table = w.form->findChild<QTableWidget *>(QStringLiteral("ShallowSections"));
    QVERIFY(table && table->isVisible());
    QCOMPARE(table->rowCount(), 1);
    // Column 4 of the section row reads "1", checked against the single section of three points
    // below 1,25.
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("1"));
    // a double click selects the section's shallowest point: chart and map
    w.map.calls.clear();
    // The signal is emitted directly, so the handler runs without a real double click in the
    // table.
    emit table->cellDoubleClicked(0, 2);
    // The section's shallowest point is point 0, at depth 1,0. Its chart marker grows to size 10,
    // and the map is sent a mark for point "0".
    QCOMPARE(w.form->chartPane().chart()->markerSize(ChartPane::glubina, 0), 10);
    QVERIFY2(!w.callsStarting("ya_mark(\"0\"").isEmpty(), qPrintable(w.map.calls.join(' ')));
    // a deeper minimum: the list follows
    w.dialogs.answers = QStringList{QStringLiteral("1,45")};
    w.action("SurveyMinCover")->trigger();
    // Raising the minimum to 1,45 puts points 1,0 to 1,4 below it, which still form a single
    // section. The table is rebuilt without being reopened.
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 3)->text().isEmpty(), false);
}

void TestTracks::unreadableTrackSaysWhy()
{
    // a FIFO named like a track: neither a hang nor "empty", but why
    Window w;
    const QString path = w.trackPath("03_01_24_00_00_00.trs");
    writeFile(path, track(4));
    // Starts at -1 so that a callback that never ran is not mistaken for a successful mkfifo,
    // which returns 0.
    int made = -1;
    // The callback replaces the track file with a FIFO of the same name. Opening a FIFO for
    // reading can block until a writer appears, which is why the expected outcome is a clear
    // message rather than a stall or the empty-track message.
    w.choose(QStringLiteral("03_01_24_00_00_00.trs"), [&] {
        QFile::remove(path);
        made = mkfifo(QFile::encodeName(path).constData(), 0600);
    });
    w.form->N7Click();
    QCOMPARE(made, 0);
    // The message names the path that could not be read.
    QCOMPARE(w.dialogs.messages, QStringList{u"Не удалось прочитать файл трассы: "_qs + path});
    QCOMPARE(w.chart()->count(ChartPane::tok), 0);
    QVERIFY(w.callsStarting("ya_add_point").isEmpty());
}

void TestTracks::loadMain()
{
    Window w;
    writeFile(w.trackPath("02_01_24_00_00_00.trs"), track(4));
    w.choose(QStringLiteral("02_01_24_00_00_00.trs"));
    // The form's map kinds start with the map page pane. `LastClickName` is set as if a point of
    // the earlier track had been clicked.
    auto *page = dynamic_cast<YandexMap *>(w.form->mapKinds().pane());
    QVERIFY(page);
    page->LastClickName = QStringLiteral("1"); // a click on the track before
    w.form->N7Click();
    // a map click on point 1 of the new track is a new click
    QCOMPARE(page->LastClickName, QString());
    // the icons come with the program, wherever the data are
    const QString d = QCoreApplication::applicationDirPath() + QStringLiteral("/media/");
    // The program folder is the test's temporary directory, so the icons must be looked up beside
    // the executable, where they exist.
    QVERIFY(programFolder() != QCoreApplication::applicationDirPath());
    QVERIFY(QFileInfo::exists(d + QStringLiteral("dot_red.png")));
    // the track is shown before its picture is taken
    QVERIFY(w.form->loader().previewPending());
    QVERIFY(w.callsStarting("SaveMapPicture").isEmpty());
    QTRY_VERIFY(!w.form->loader().previewPending());
    // The full script of a load of track(4), in order. First the compared layer is cleared and the
    // icons are set. Then the main layer is cleared and points 0 to 2 are added at decimal-point
    // coordinates. An empty mark and a pan to the track follow, and last the picture is saved
    // beside the track as .jpg.
    QCOMPARE(w.map.calls, (QStringList{
                              QStringLiteral("ya_clear1()"),
                              "ya_setic(\"" + d + "dot_blue.png\",\"" + d + "dot_green.png\",\"" + d + "dot_red.png\")",
                              "ya_clear()",
                              "ya_add_point(0,\"0\",53.9,27.5)",
                              "ya_add_point(1,\"1\",53.901,27.51)",
                              "ya_add_point(2,\"2\",53.902,27.52)",
                              "ya_mark(\"undefined\",0,0)",
                              "ya_pan()",
                              "SaveMapPicture(" + w.trackPath("02_01_24_00_00_00.trs") + ".jpg)",
                          }));
    QCOMPARE(w.map.drawWaits, 1); // the picture is taken once the map has drawn
    QCOMPARE(w.chart()->count(ChartPane::glubina), 3);
    // Point 2's Glub=1,2 is read with the comma separator and becomes 1.2, and Tok=102 becomes
    // 102.0.
    QCOMPARE(w.chart()->value(ChartPane::glubina, 2), 1.2);
    QCOMPARE(w.form->tracks().main().point(2).Tok, 102.0);
    QCOMPARE(w.chart()->page(), 1);
    // Gauge1 stays hidden within the form after a load.
    QVERIFY(!w.form->findChild<QWidget *>("Gauge1")->isVisibleTo(w.form.get()));
}

void TestTracks::frequencyAndDescriptionCaptions()
{
    Window w;
    writeFile(w.trackPath("a.trs"), track(3, 3, "Info=\r\n"));
    writeFile(w.trackPath("b.trs"), track(3, 7, ""));
    w.choose(QStringLiteral("a.trs"));
    w.form->N7Click();
    // fr_sel_flag=3 is shown as "33 кГц" in Label2.
    QCOMPARE(w.label("Label2"), u"33 кГц"_qs);
    // empty Info, straight from synchronisation: the item still says what it is for
    QCOMPARE(w.action("N2")->text(), u"Описание файла"_qs);
    w.choose(QStringLiteral("b.trs"));
    w.form->N7Click();
    // For a flag of 7 the label keeps "33 кГц" from the earlier load.
    QCOMPARE(w.label("Label2"), u"33 кГц"_qs); // 7 has no caption: the old one stays
    QCOMPARE(w.action("N2")->text(), u"Описание файла"_qs);
}

void TestTracks::filesFromCommandLine_data()
{
    // a.trs holds 3 points, b.trs 4; missing.trs is never written; sub is a folder, pipe.trs a FIFO
    QTest::addColumn<QStringList>("names");
    // Both expected counts are one below the files written in `filesFromCommandLine`: a.trs is
    // written with track(4) and b.trs with track(5).
    QTest::addColumn<int>("mainPoints");
    QTest::addColumn<int>("comparedPoints");
    QTest::addColumn<QString>("message"); // %1: the folder of the files
    const QString notFound = u"Файл трассы не найден: %1/"_qs, notTrack = u"Это не файл трассы: %1/"_qs;
    QTest::newRow("main") << QStringList{"a.trs"} << 3 << 0 << QString();
    QTest::newRow("main and compared") << QStringList{"a.trs", "b.trs"} << 3 << 4 << QString();
    // When the main file is missing nothing is loaded, not even the valid compared file, and the
    // message names the missing file.
    QTest::newRow("missing main: nothing opens") << QStringList{"missing.trs", "b.trs"} << 0 << 0 << notFound + "missing.trs";
    QTest::newRow("missing compared") << QStringList{"a.trs", "missing.trs"} << 3 << 0 << notFound + "missing.trs";
    QTest::newRow("a folder as main") << QStringList{"sub", "b.trs"} << 0 << 0 << notTrack + "sub";
    // The FIFO is reported as not a track file, with no attempt to read it, so the main track
    // loads and the comparison is dropped.
    QTest::newRow("a FIFO as compared") << QStringList{"a.trs", "pipe.trs"} << 3 << 0 << notTrack + "pipe.trs";
}

void TestTracks::filesFromCommandLine()
{
    QFETCH(QStringList, names);
    QFETCH(int, mainPoints);
    QFETCH(int, comparedPoints);
    QFETCH(QString, message);
    QString folder;
    // The lambda runs inside the `Window` constructor, before the form starts, and fills `folder`
    // for the checks below. The files are placed in "elsewhere", apart from the track folders.
    Window w([&](Window &at) {
        folder = at.dir.filePath(QStringLiteral("elsewhere"));
        writeFile(folder + "/a.trs", track(4));
        writeFile(folder + "/b.trs", track(5));
        QDir().mkpath(folder + "/sub");
        // mkfifo fails in every row after the first, because the temporary directory is fresh per
        // row. Only the first row's FIFO actually appears.
        mkfifo(QFile::encodeName(folder + "/pipe.trs").constData(), 0600);
        QStringList paths;
        for (const QString &n : names)
            paths << folder + '/' + n;
        return paths;
    });
    QCOMPARE(w.callsStarting("ya_add_point(").size(), mainPoints);
    // Main points are counted by "ya_add_point(" and compared points by "ya_add_point1(", so each
    // prefix counts only its own layer.
    QCOMPARE(w.callsStarting("ya_add_point1(").size(), comparedPoints);
    QCOMPARE(w.form->tracks().chosenMainPath(), mainPoints ? folder + "/a.trs" : QString());
    // N8 follows whether a main track was loaded, and SpeedButton7 whether a compared one was.
    QCOMPARE(w.action("N8")->isEnabled(), mainPoints > 0);
    QCOMPARE(w.button("SpeedButton7")->isEnabled(), comparedPoints > 0);
    // `arg` puts the files' folder into %1, giving e.g. "<folder>/missing.trs" after the message
    // text.
    QCOMPARE(w.dialogs.messages, message.isEmpty() ? QStringList() : QStringList{message.arg(folder)});
}

void TestTracks::filesWaitForTheMap()
{
    Window w([](Window &at) {
        // Set inside the start callback, so the map is not ready when the form first wants to draw
        // the command-line file.
        at.map.ready = false; // the page has not run its init yet
        writeFile(at.dir.filePath(QStringLiteral("a.trs")), track(4));
        return QStringList{at.dir.filePath(QStringLiteral("a.trs"))};
    });
    // Three hundred milliseconds with an unready map must produce no map call at all.
    QTest::qWait(300);
    QVERIFY(w.map.calls.isEmpty());
    w.map.ready = true;
    // Once the map reports ready, the queued load is drawn, giving three points for track(4).
    QTRY_COMPARE(w.callsStarting("ya_add_point(").size(), 3);
}

void TestTracks::comparedLoad()
{
    Window w;
    writeFile(w.trackPath("main.trs"), track(1)); // an empty main track first
    // cmp.trs has five dots, so four points, and a frequency flag of 4.
    writeFile(w.trackPath("cmp.trs"), track(5, 4));
    w.choose(QStringLiteral("main.trs"));
    w.form->N7Click();
    w.action("N2")->setText(QStringLiteral("kept"));
    w.map.calls.clear();
    // Unchecking SpeedButton4 before the compared load is what makes its E-field series hidden,
    // checked below with epole_sr.
    w.button("SpeedButton4")->setChecked(false); // Е-поле up
    w.form->SpeedButton4Click();
    w.choose(QStringLiteral("cmp.trs"));
    w.form->N8Click();
    // The frequency label reads "0,5 кГц", taken from the all-zero main store of the empty main
    // load.
    QCOMPARE(w.label("Label2"), u"0,5 кГц"_qs); // from the all-zero main store
    // A compared load leaves N2's text alone; only a main load sets the description caption.
    QCOMPARE(w.action("N2")->text(), QStringLiteral("kept"));
    QCOMPARE(w.chart()->count(ChartPane::tok_sr), 4);
    QCOMPARE(w.callsStarting("ya_add_point1").size(), 4);
    // Compared points are named with a "1-" prefix, so point 0 is "1-0" at the same coordinates as
    // main point 0.
    QCOMPARE(w.callsStarting("ya_add_point1").first(), QStringLiteral("ya_add_point1(0,\"1-0\",53.9,27.5)"));
    QCOMPARE(w.map.calls.last(), QStringLiteral("ya_pan()")); // fitted to the main track
    // Only main loads take a map picture; no .jpg is written beside the compared track.
    QVERIFY(w.callsStarting("SaveMapPicture").isEmpty());
    QVERIFY(!QFileInfo::exists(w.trackPath("cmp.trs.jpg")));
    QVERIFY(w.button("SpeedButton7")->isEnabled());
    QVERIFY(w.chart()->isSeriesVisible(ChartPane::tok_sr));
    QVERIFY(!w.chart()->isSeriesVisible(ChartPane::epole_sr));
    // a cancelled chooser changes nothing
    w.map.calls.clear();
    // An empty answer stands for a cancelled chooser. N8Click must then make no map call and keep
    // the comparison button enabled.
    w.choose(QString());
    w.form->N8Click();
    QVERIFY(w.map.calls.isEmpty());
    QVERIFY(w.button("SpeedButton7")->isEnabled());
    // a new main track hides the comparison
    writeFile(w.trackPath("m2.trs"), track(3));
    w.choose(QStringLiteral("m2.trs"));
    w.form->N7Click();
    QVERIFY(!w.button("SpeedButton7")->isEnabled());
    QVERIFY(!w.chart()->isSeriesVisible(ChartPane::tok_sr));
    // The new main load hides the compared series and disables its button, but keeps the compared
    // points in the chart.
    QCOMPARE(w.chart()->count(ChartPane::tok_sr), 4); // the points stay
}

void TestTracks::previewKeptWhenItExists()
{
    Window w;
    writeFile(w.trackPath("p.trs"), track(3));
    // A preview that already exists must not be overwritten; its bytes "old" are checked after the
    // load.
    writeFile(w.trackPath("p.trs.jpg"), "old");
    w.choose(QStringLiteral("p.trs"));
    w.form->N7Click();
    QVERIFY(w.callsStarting("SaveMapPicture").isEmpty());
    // With a preview on disk the form neither asks for a picture nor waits for the map to draw.
    QCOMPARE(w.map.drawWaits, 0); // no picture to take: no wait for the map either
    QFile f(w.trackPath("p.trs.jpg"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("old"));
    // a preview that does not decode, or would cost too much to, shows the no-preview picture offline
    const QImage none = jpeg::load(QCoreApplication::applicationDirPath() + QStringLiteral("/media/no_previev.jpg"));
    QVERIFY(!none.isNull());
    auto *image = w.child("Panel6")->findChild<QLabel *>(QStringLiteral("Image1"));
    // "old" is not a JPEG at all, and the second preview claims 16384 × 16384 pixels. Both must be
    // replaced by the no-preview picture.
    for (const QByteArray &preview : {QByteArray("old"), jpegClaiming(QSize(16384, 16384))}) {
        // The label is cleared first, so that a pixmap left from the previous round cannot pass
        // the size check.
        image->clear();
        writeFile(w.trackPath("p.trs.jpg"), preview);
        w.choose(QStringLiteral("p.trs"));
        w.form->N7Click();
        QCOMPARE(image->pixmap().size(), none.size());
    }
}

void TestTracks::compareButtonAndDescription()
{
    Window w;
    // With no main track loaded, N2Click opens no input box.
    w.form->N2Click(); // no main track yet: nothing, no box
    QVERIFY(w.dialogs.prompts.isEmpty());
    writeFile(w.trackPath("m.trs"), track(3, 2, ""));
    writeFile(w.trackPath("c.trs"), track(3));
    w.choose(QStringLiteral("m.trs"));
    w.form->N7Click();
    w.choose(QStringLiteral("c.trs"));
    w.form->N8Click();
    w.map.calls.clear();
    // SpeedButton7 off and then on again must pan the map to the compared track (ya_pan1) and then
    // back to the main one (ya_pan), with nothing else in between.
    w.button("SpeedButton7")->setChecked(false);
    w.form->SpeedButton7Click();
    w.button("SpeedButton7")->setChecked(true);
    w.form->SpeedButton7Click();
    QCOMPARE(w.map.calls, (QStringList{"ya_pan1()", "ya_pan()"}));

    // a cancelled box, or an emptied one, writes nothing; no description is offered as empty
    const QByteArray before = readAll(w.trackPath("m.trs"));
    // No answer is queued, so this box is cancelled. Its prompt and its empty prefill are still
    // recorded.
    w.form->N2Click();
    QCOMPARE(w.dialogs.prompts, QStringList{u"Введите описание файла трассы:"_qs});
    QCOMPARE(w.dialogs.prefills, QStringList{QString()});
    // An answer made of an empty string, which must write nothing and keep the default caption.
    w.dialogs.answers << QString();
    w.form->N2Click();
    QCOMPARE(readAll(w.trackPath("m.trs")), before);
    QCOMPARE(w.action("N2")->text(), u"Описание файла"_qs);
    // "&" is no mnemonic in a description
    w.dialogs.answers << u"Газопровод & кабель, участок 3"_qs;
    w.form->N2Click();
    // The menu caption doubles the "&" so Qt does not take it as a mnemonic, while the file stores
    // the text as typed.
    QCOMPARE(w.action("N2")->text(), u"Газопровод && кабель, участок 3"_qs);
    QCOMPARE(readTrackDescription(w.trackPath("m.trs")), u"Газопровод & кабель, участок 3"_qs);
    // No answer is queued, so this box is cancelled; its prefill shows the stored description.
    w.form->N2Click(); // offered as it is, cancelled
    QCOMPARE(w.dialogs.prefills.last(), u"Газопровод & кабель, участок 3"_qs);
    // a track whose load was empty keeps its file as it was when the box is cancelled
    writeFile(w.trackPath("e.trs"), track(1));
    w.choose(QStringLiteral("e.trs"));
    w.form->N7Click();
    const QByteArray empty = readAll(w.trackPath("e.trs"));
    // An empty load still has a path set, and a cancelled box must leave that file byte for byte
    // as it was.
    w.form->N2Click();
    QCOMPARE(readAll(w.trackPath("e.trs")), empty);
}

void TestTracks::printoutOfALoadedTrack()
{
    Window w;
    writeFile(w.trackPath("p.trs"), track(30));
    w.choose(QStringLiteral("p.trs"));
    w.form->N7Click();
    w.dialogs.answers << u"Кабель 10 кВ, участок 3"_qs;
    w.form->N2Click();
    // With `online` false the offline panel's picture stands in for the map in the printout.
    w.map.online = false; // the offline panel's picture stands for the map
    // Selects point 4 of the depth series before printing, as a click on the chart would.
    w.form->Chart1ClickSeries(ChartPane::glubina, 4);
    struct State {
        bool map, chart;
        const char *name;
    };
    // Prints three layouts: both panes, the map only and the chart only.
    for (const State &st : {State{true, true, "both"}, State{true, false, "map"}, State{false, true, "chart"}}) {
        // The map is switched on first and set to its final state last. In every one of the three
        // states at least one pane is on at each step of the sequence.
        w.button("SpeedButton1")->setChecked(true);
        w.form->SpeedButton1Click();
        w.button("SpeedButton2")->setChecked(st.chart);
        w.form->SpeedButton2Click();
        w.button("SpeedButton1")->setChecked(st.map);
        w.form->SpeedButton1Click();
        QTest::qWait(30); // the panes take their new widths, as between two clicks
        if (st.map && !st.chart)
            QVERIFY(!w.chart()->isVisible());
        else
            QVERIFY(w.chart()->width() > 400);
        const QString pdf = w.dir.filePath(QStringLiteral("print-%1.pdf").arg(QLatin1String(st.name)));
        // The scripted print dialog turns the printer into a PDF writer, so each layout leaves a
        // file to check by size.
        w.dialogs.print = [pdf](QPrinter &p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(pdf);
            return true;
        };
        w.form->N9Click();
        // More than 1000 bytes is taken as a real page, not an empty PDF. On failure the dialog
        // messages are shown.
        QVERIFY2(QFileInfo(pdf).size() > 1000, qPrintable(w.dialogs.messages.join(QLatin1Char('|'))));
        // Printing must leave no .bmp and no one-character .jpg behind in the window's folder.
        QVERIFY(QDir(w.dir.path()).entryList({QStringLiteral("*.bmp"), QStringLiteral("?.jpg")}, QDir::Files).isEmpty());
        // When that environment variable names a folder, each PDF is also copied there to be
        // looked at.
        if (!qEnvironmentVariableIsEmpty("TRAVIK_RENDER_DIR"))
            QFile::copy(pdf, qEnvironmentVariable("TRAVIK_RENDER_DIR") + QStringLiteral("/window-print-%1.pdf").arg(QLatin1String(st.name)));
    }
}

void TestTracks::exportFromTheWindow()
{
    Window w;
    QAction *item = w.action("N18");
    QCOMPARE(item->text(), u"&Экспорт трассы..."_qs); // with its mnemonic
    QCOMPARE(item->parent(), w.form->findChild<QMenu *>(QStringLiteral("N1")));
    // Emitting aboutToShow stands in for opening the N1 menu, which is when the item's enabled
    // state is updated.
    const auto menuOpened = [&] { emit w.form->findChild<QMenu *>(QStringLiteral("N1"))->aboutToShow(); };
    menuOpened();
    QVERIFY(!item->isEnabled()); // nothing loaded
    w.form->N18Click();
    QVERIFY(w.dialogs.saves.isEmpty());

    // 6 points, the second and the last without a fix; a description with XML and JSON specials
    QByteArray t = track(7, 2, cp1251::encode(u"Info=Кабель <ТП-12> & \"опора 7\"\r\n"));
    // Zero coordinates mark a point without a fix. With seven dots the six loaded points are Dot_0
    // to Dot_5, so Dot_1 and Dot_5 are the second and the last point.
    t.replace("[Dot_1]\r\nLat=53,901\r\nLng=27,51\r\n", "[Dot_1]\r\nLat=0\r\nLng=0\r\n");
    t.replace("[Dot_5]\r\nLat=53,905\r\nLng=27,55\r\n", "[Dot_5]\r\nLat=0\r\nLng=0\r\n");
    writeFile(w.trackPath("21_10_14_08_30_00.trs"), t);
    w.choose(QStringLiteral("21_10_14_08_30_00.trs"));
    w.form->N7Click();
    menuOpened();
    QVERIFY(item->isEnabled());
    // the window's points, not the file's: the file changes after the load
    writeFile(w.trackPath("21_10_14_08_30_00.trs"), track(3));

    QTemporaryDir out;
    QStringList files;
    // Each format is exported once, in `exportFormats()` order. The filter picks the format, and
    // the typed name has no extension.
    for (const ExportFormat &f : exportFormats()) {
        // each format by its filter, the name typed without an extension
        files << out.filePath(QStringLiteral("export.") + QLatin1String(f.extension));
        w.dialogs.saveAnswers << std::pair{out.filePath(QStringLiteral("export")), exportFormatFilter(f)};
        w.dialogs.messages.clear();
        w.form->N18Click();
        QVERIFY2(QFile::exists(files.last()), f.name);
        // Formats with geometry must report the two points without a position; CSV reports
        // nothing.
        QCOMPARE(w.dialogs.messages, f.geometry ? QStringList{pointsWithoutPositionMessage(2)} : QStringList{});
    }
    const ScriptedDialogs::SaveRequest &first = w.dialogs.saves.first();
    QCOMPARE(first.title, u"Экспорт трассы"_qs);
    // The first proposal is the home folder with the track's name and the first filter's
    // extension.
    QCOMPARE(first.proposed, QDir::home().filePath(QStringLiteral("21_10_14_08_30_00.csv")));
    QCOMPARE(first.filters, (QStringList{QStringLiteral("CSV (*.csv)"), QStringLiteral("GPX 1.1 (*.gpx)"),
                                         QStringLiteral("KML 2.2 (*.kml)"), QStringLiteral("GeoJSON (*.geojson)"),
                                         QStringLiteral("GeoPackage (*.gpkg)"), QStringLiteral("ESRI Shapefile (*.shp)"),
                                         QStringLiteral("DXF (UTM) (*.dxf)")}));
    QCOMPARE(first.filter, QStringLiteral("CSV (*.csv)"));
    // the next proposal: the folder and the format used last
    QCOMPARE(w.dialogs.saves.last().proposed, out.filePath(QStringLiteral("21_10_14_08_30_00.shp")));

    // The CSV holds all six points, fixes or not, so its size equals `trackCsv` of the loaded
    // points.
    QCOMPARE(QFile(files[0]).size(), trackCsv(w.form->tracks().main().points()).size());
    QCOMPARE(readers::ogrFeatureCount(files[0], QStringLiteral("export")), 6);
    // The geometry formats hold only the four positioned points, Dot_0 and Dot_2 to Dot_4. The
    // GeoJSON file's five features match four points plus one more feature. GeoPackage has a line
    // layer of one feature, and the shapefile writes its line to a separate export_line file.
    QCOMPARE(readers::ogrFeatureCount(files[1], QStringLiteral("track_points")), 4);
    QCOMPARE(readers::ogrFeatureCount(files[2], u"Точки"_qs), 4);
    QCOMPARE(readers::ogrFeatureCount(files[3], QStringLiteral("export")), 5);
    QCOMPARE(readers::ogrFeatureCount(files[4], QStringLiteral("points")), 4);
    QCOMPARE(readers::ogrFeatureCount(files[4], QStringLiteral("line")), 1);
    QCOMPARE(readers::ogrFeatureCount(files[5], QStringLiteral("export")), 4);
    QCOMPARE(readers::ogrFeatureCount(out.filePath(QStringLiteral("export_line.shp")), QStringLiteral("export_line")), 1);
    QCOMPARE(readers::ogrFeatures(files[6]).count(QStringLiteral("Layer (String) = DEPTH")), 4);
    const auto g = readers::ogrGeometries(readers::ogrFeatures(files[1], QStringLiteral("track_points")));
    QCOMPARE(int(g.size()), 4);
    QCOMPARE(g.front().second[0], std::make_pair(27.5, 53.9));
    // GPX coordinates are read as (longitude, latitude). The last positioned point is Dot_4, at
    // 27.54 and 53.904.
    QCOMPARE(g.back().second[0], std::make_pair(27.54, 53.904));
    QVERIFY(readers::wellFormedXml(files[1]) && readers::wellFormedXml(files[2]));
    // The GPX metadata name must read back as the description with its <, &, and quotes intact, so
    // they were escaped correctly.
    QCOMPARE(readers::xpath(files[1], QStringLiteral("string(/*/*[local-name()='metadata']/*[local-name()='name'])")),
             u"Кабель <ТП-12> & \"опора 7\""_qs);

    // the extension typed decides over the filter; a cancelled dialog writes nothing
    w.dialogs.saveAnswers << std::pair{out.filePath(QStringLiteral("typed.geojson")), QStringLiteral("CSV (*.csv)")};
    w.form->N18Click();
    QVERIFY(readAll(out.filePath(QStringLiteral("typed.geojson"))).startsWith("{\"type\":\"FeatureCollection\""));
    const int entries = QDir(out.path()).count();
    // No save answer is queued, so the dialog is cancelled and the folder's entry count stays the
    // same.
    w.form->N18Click();
    QCOMPARE(QDir(out.path()).count(), uint(entries));
}

void TestTracks::pushFromTheWindow()
{
    // the menu item and its wiring; the push itself is tested against a real server in test_gis
    Window w;
    QAction *item = w.action("N19");
    QCOMPARE(item->text(), u"&Отправить в базу данных..."_qs);
    QCOMPARE(item->parent(), w.form->findChild<QMenu *>(QStringLiteral("N1")));
    writeFile(w.trackPath("a.trs"), track(4));
    // no connection in Travik.ini: asked for; cancelled, nothing happens
    w.form->N19Click();
    // With no connection in the ini file the user is asked for one. With no answer queued the
    // prompt is cancelled, and no message follows.
    QCOMPARE(w.dialogs.prompts, QStringList{DatabasePushCommand::connectionPrompt()});
    QVERIFY(w.dialogs.messages.isEmpty());
    // one that cannot connect: told, and not kept
    w.dialogs.answers << QStringLiteral("PG:host=%1 dbname=travik").arg(w.dir.filePath(QStringLiteral("no-server")));
    w.form->N19Click();
    QCOMPARE(w.dialogs.messages.size(), 1);
    QVERIFY2(w.dialogs.messages[0].startsWith(u"Нет соединения с базой данных: "_qs), qPrintable(w.dialogs.messages[0]));
    // A connection that failed is not stored in the ini file.
    QVERIFY(!readAll(w.dir.filePath(QStringLiteral("Travik.ini"))).contains("Database"));
}

void TestTracks::reportFromTheWindow()
{
    Window w;
    QAction *item = w.action("N20");
    QCOMPARE(item->text(), u"&Отчёт о трассе (PDF)..."_qs);
    QCOMPARE(item->parent(), w.form->findChild<QMenu *>(QStringLiteral("N3")));
    const auto menuOpened = [&] { emit w.form->findChild<QMenu *>(QStringLiteral("N3"))->aboutToShow(); };
    menuOpened();
    QVERIFY(!item->isEnabled()); // nothing loaded
    w.form->N20Click();
    QVERIFY(w.dialogs.saves.isEmpty());

    // depths 1,0 … 1,6 m: below a minimum of 1,3 m at the start
    writeFile(w.trackPath("21_10_14_08_30_00.trs"), track(8, 2, cp1251::encode(u"Info=Кабель к ТП-3\r\n")));
    writeFile(w.trackPath("cmp.trs"), track(6));
    w.choose(QStringLiteral("21_10_14_08_30_00.trs"));
    w.form->N7Click();
    // A minimum of 1,3 puts the first points, at depths 1,0 to 1,2, below it.
    w.dialogs.answers = QStringList{QStringLiteral("1,3")};
    w.action("SurveyMinCover")->trigger();
    menuOpened();
    QVERIFY(item->isEnabled());

    QTemporaryDir out;
    // Turns a PDF into its layout text with pdftotext, with whitespace collapsed, so that the
    // phrases below can be searched.
    const auto text = [](const QString &pdf) {
        return QString::fromUtf8(readers::run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}).out)
            .simplified();
    };
    // a name without an extension gets ".pdf"; every point in the table
    w.dialogs.saveAnswers << std::pair{out.filePath(QStringLiteral("r")), QString()};
    // The spacing answer "все" asks for every point in the table. The prompt's prefill, checked
    // below, was "10".
    w.dialogs.answers = QStringList{u"все"_qs};
    w.form->N20Click();
    const QString first = out.filePath(QStringLiteral("r.pdf"));
    QVERIFY(w.dialogs.messages.isEmpty());
    QCOMPARE(w.dialogs.saves.last().title, u"Отчёт о трассе"_qs);
    QCOMPARE(w.dialogs.saves.last().filters, QStringList{QStringLiteral("PDF (*.pdf)")});
    QCOMPARE(w.dialogs.saves.last().proposed, w.trackPath("21_10_14_08_30_00.pdf")); // beside the track
    QCOMPARE(w.dialogs.prefills.last(), QStringLiteral("10"));
    // Label1 reports the written file with `ReportCommand::writtenStatus`.
    QCOMPARE(w.label("Label1"), ReportCommand::writtenStatus(first));
    const QString t = text(first);
    // The minimum is rebuilt with the current decimal separator, so this check follows whatever
    // `init` set.
    for (const QString &e : {u"Кабель к ТП-3"_qs, u"заводской № SER0000001"_qs, u"Все точки трассы"_qs,
                             u"Минимальная глубина 1"_qs + QLatin1Char(numfmt::decimalSeparator()) + u"3 м"_qs,
                             u"Travik 2.00"_qs})
        QVERIFY2(t.contains(e), qPrintable(e + QStringLiteral("\n---\n") + t));
    QVERIFY(!t.contains(u"Сравниваемая трасса"_qs));

    // with the comparison shown, the compared track too; the folder used last is proposed
    w.choose(QStringLiteral("cmp.trs"));
    w.form->N8Click();
    w.dialogs.saveAnswers << std::pair{out.filePath(QStringLiteral("cmp.pdf")), QString()};
    // The spacing prompt now offers the previous answer "все". The save proposal keeps the track's
    // name but moves to the folder used last.
    w.dialogs.answers = QStringList{QStringLiteral("20")};
    w.form->N20Click();
    QCOMPARE(w.dialogs.saves.last().proposed, out.filePath(QStringLiteral("21_10_14_08_30_00.pdf")));
    QCOMPARE(w.dialogs.prefills.last(), u"все"_qs);
    const QString c = text(out.filePath(QStringLiteral("cmp.pdf")));
    QVERIFY2(c.contains(u"Сравниваемая трасса cmp.trs"_qs), qPrintable(c));
    QVERIFY(c.contains(u"Точки трассы через 20 м"_qs));

    // a wrong spacing and a track file as the target are told, and nothing is written
    const QByteArray before = readAll(w.trackPath("cmp.trs"));
    const uint entries = QDir(out.path()).count();
    w.dialogs.saveAnswers << std::pair{out.filePath(QStringLiteral("x.pdf")), QString()};
    // A spacing of "0" is refused with a message, and no file appears in the out folder.
    w.dialogs.answers = QStringList{QStringLiteral("0")};
    w.form->N20Click();
    QCOMPARE(w.dialogs.messages, QStringList{ReportCommand::spacingRefusal()});
    QCOMPARE(QDir(out.path()).count(), entries);
    w.dialogs.messages.clear();
    // Choosing the compared track itself as the report target is refused, and its bytes are
    // checked unchanged.
    w.dialogs.saveAnswers << std::pair{w.trackPath("cmp.trs"), QString()};
    w.dialogs.answers = QStringList{QStringLiteral("10")};
    w.form->N20Click();
    QCOMPARE(w.dialogs.messages, QStringList{reportOverTrackMessage(w.trackPath("cmp.trs"))});
    QCOMPARE(readAll(w.trackPath("cmp.trs")), before);
}

void TestTracks::exportNeverOverTheTrack()
{
    Window w;
    writeFile(w.trackPath("a.trs"), track(4));
    writeFile(w.trackPath("b.trs"), track(3));
    w.choose(QStringLiteral("a.trs"));
    w.form->N7Click();
    const QByteArray a = readAll(w.trackPath("a.trs")), b = readAll(w.trackPath("b.trs"));
    // A symbolic link named like a GPX file that points at the loaded track, so that the check has
    // to follow links rather than compare names alone.
    QFile::link(w.trackPath("a.trs"), w.dir.filePath(QStringLiteral("link.gpx")));
    // The loaded track, another track file and the link must each be refused with one "Экспорт не
    // записан" message, leaving both tracks unchanged.
    for (const QString &target : {w.trackPath("a.trs"), w.trackPath("b.trs"), w.dir.filePath(QStringLiteral("link.gpx"))}) {
        w.dialogs.messages.clear();
        w.dialogs.saveAnswers << std::pair{target, QString()};
        w.form->N18Click();
        QCOMPARE(w.dialogs.messages.size(), 1);
        QVERIFY2(w.dialogs.messages[0].startsWith(u"Экспорт не записан: "_qs), qPrintable(target));
    }
    QCOMPARE(readAll(w.trackPath("a.trs")), a);
    QCOMPARE(readAll(w.trackPath("b.trs")), b);
    // a failed write is told
    w.dialogs.messages.clear();
    w.dialogs.saveAnswers << std::pair{w.dir.filePath(QStringLiteral("no/such/x.kml")), QString()};
    w.form->N18Click();
    // Writing into a folder that does not exist reports "Unable to write to" and the path.
    QCOMPARE(w.dialogs.messages, QStringList{QStringLiteral("Unable to write to %1").arg(w.dir.filePath(QStringLiteral("no/such/x.kml")))});
}

void TestTracks::browserStaysHiddenWhileLoading()
{
    // Online, so that the connection timer wants the browser shown; the page's
    // requests to the network are refused.
    struct Offline : QWebEngineUrlRequestInterceptor {
        void interceptRequest(QWebEngineUrlRequestInfo &info) override
        {
            // The check on "http" covers https as well. Other schemes still pass, so local page
            // resources load.
            if (info.requestUrl().scheme().startsWith(QLatin1String("http")))
                info.block(true);
        }
    } noNetwork;
    QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(&noNetwork);
    // The connection is forced to online, so the window's timer wants the browser shown, which is
    // the state the load must keep hidden.
    overrideConnection(true);
    {
        Window w;
        auto *browser = w.form->findChild<QWebEngineView *>(QStringLiteral("WebBrowser1"));
        // The wait confirms that the timer has run and shown the browser before the load starts.
        QTRY_VERIFY(browser->isVisible()); // the connection timer has shown it
        // A slow map: the window's timers run between two points, as they do in a long load.
        struct SlowMap : RecordingMapPane {
            QWebEngineView *browser = nullptr;
            int shownWhileAdding = 0;
            // Each point waits 40 ms with the event loop running, so the window's timers can fire
            // in the middle of the load. `shownWhileAdding` counts the points added while the
            // browser was visible.
            void ya_add_point(int i, double lat, double lng) override
            {
                RecordingMapPane::ya_add_point(i, lat, lng);
                QTest::qWait(40);
                shownWhileAdding += browser->isVisible() ? 1 : 0;
            }
        } slow;
        slow.browser = browser;
        w.form->setMapPane(&slow);
        writeFile(w.trackPath("s.trs"), track(4));
        w.choose(QStringLiteral("s.trs"));
        w.form->N7Click();
        // The slow pane received all three points of track(4), and the browser was hidden for each
        // of them.
        QCOMPARE(slow.calls.filter(QStringLiteral("ya_add_point")).size(), 3);
        QCOMPARE(slow.shownWhileAdding, 0);
        QVERIFY(browser->isVisible()); // shown again at the end of the load
        // `slow` is destroyed at the end of this block before `w`, so the form is pointed back at
        // the window's own map before then.
        w.form->setMapPane(&w.map);
    }
    // The connection override and the interceptor are reset only after the window is gone, so no
    // later test sees a forced connection or blocked requests.
    overrideConnection(std::nullopt);
    QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(nullptr);
}

void TestTracks::windowSizes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1600 x 1000") << QSize(1600, 1000);
    QTest::newRow("1280 x 800") << QSize(1280, 800);
    QTest::newRow("1024 x 768") << QSize(1024, 768);
}

void TestTracks::windowSizes()
{
    QFETCH(QSize, size);
    Window w;
    w.form->showNormal();
    w.form->resize(size);
    // The window manager may apply the size later, so the width is polled.
    QTRY_COMPARE(w.form->width(), size.width());

    // the chart hidden: the map fills the window's inside, and the window keeps its size
    w.button("SpeedButton2")->setChecked(false);
    w.form->SpeedButton2Click();
    auto *map = w.form->findChild<QWidget *>(QStringLiteral("Panel3"));
    QTRY_COMPARE(map->width(), w.form->width());
    // The posted layout requests are delivered until the pane area has settled before the map's
    // position is read.
    for (int i = 0; i < 3; ++i) // the pane area lays itself out anew
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(map->x(), 0);
    w.button("SpeedButton2")->setChecked(true);
    w.form->SpeedButton2Click();
    // With the chart back, the map takes half the window's width, e.g. 800 of 1600, and the window
    // keeps the size it was given.
    QTRY_COMPARE(map->width(), size.width() / 2);
    QCOMPARE(w.form->size(), size);

    // The longest readout there is, a compared one of long values, stays whole:
    // a smaller font, or two lines, never a cut.
    const QString readout = QStringLiteral(
        " Точка №99999 Ш.53,9052661234567(53,9052661234567) Д.-27,5535123456789(-27,5535123456789)"
        " Глубина 12,3456789012345(12,3456789012345)м Ток 1234,56789012345(1234,56789012345)ма"
        " Е-2147483648(-2147483648) Н-2147483648(-2147483648)");
    auto *status = w.form->findChild<StatusLabel *>(QStringLiteral("Label1"));
    status->setText(readout);
    QCoreApplication::processEvents();
    // `currentFit` reports the chosen font, the lines the text was broken into, and whether
    // anything was elided.
    const StatusLabel::Fit fit = status->currentFit();
    QVERIFY(!fit.elided);
    // Joining the lines with spaces must give back the whole readout, so the break never drops a
    // word.
    QCOMPARE(fit.lines.join(QLatin1Char(' ')), readout);
    const QFontMetrics fm(fit.font);
    for (const QString &line : fit.lines)
        QVERIFY2(fm.horizontalAdvance(line) <= status->contentsRect().width(), qPrintable(line));
    // Two pixels of tolerance over the contents height for the stacked lines.
    QVERIFY(fm.height() * fit.lines.size() <= status->contentsRect().height() + 2);
    // a short text keeps the label's own font
    status->setText(QStringLiteral(" Точка №1"));
    // A short text stays at the label's own 15-pixel font.
    QCOMPARE(status->currentFit().font.pixelSize(), 15);
}

int main(int argc, char **argv)
{
    // Qt WebEngine needs shared OpenGL contexts, and the attribute has to be set before the
    // application object is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TravikApplication app(argc, argv);
    // `hid` owns the simulator for the rest of `main`, which covers every test run by `qExec`;
    // `g_hid` only borrows it.
    auto hid = loadSimulator();
    g_hid = hid.get();
    TestTracks test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_tracks.moc"
