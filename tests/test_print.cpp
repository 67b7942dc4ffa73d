/*
 * Tests printing to PDF end to end, plus the page geometry behind it. PrintRig builds a Printing
 * object over fields it owns: a solid blue chart picture, a solid green offline map picture, the
 * pane choice, the title track and the page setup. It also scripts the print dialog to write a PDF
 * into a temporary program folder. Each print test reads the result back with the pdfinfo and
 * pdftoppm tools and counts coloured pixels in regions of the rendered page, so the blue and green
 * pictures show where each pane landed. The geometry tests call PrintGeometry::compute directly
 * with fixed page sizes.
 */
#include "MapPane.h"
#include "PageSetup.h"
#include "PrintGeometry.h"
#include "Printing.h"
#include "ProgramFolder.h"
#include "RecordingMapPane.h"
#include "ScriptedDialogs.h"
#include "StandardMessages.h"
#include "TrackFile.h"
#include "TravikApplication.h"

#include <QDir>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A chart picture and a map picture that are easy to tell apart on the page.
QImage picture(QSize size, QColor color)
{
    // Format_RGB32 filled with one colour gives exactly that colour everywhere, which isBlue and
    // isGreen can still pick out after the round trip through PDF.
    QImage img(size, QImage::Format_RGB32);
    img.fill(color);
    return img;
}

// Test fixture that owns everything a Printing object reads. Every source lambda captures this and
// returns the field's current value, so a test can change chart, offline, panes or titlePath after
// construction and the next print sees the change. For the same reason a rig must stay where it
// was built.
struct PrintRig {
    PrintRig()
    {
        // Points the program folder at the temporary directory, so any scratch pictures that
        // printing writes land where scratch() can list them.
        setProgramFolder(dir.path());
        Printing::Sources s;
        s.chartPicture = [this] { return chart; };
        s.map = [this]() -> MapPane & { return map; };
        s.titleTrackPath = [this] { return titlePath; };
        s.offlinePicture = [this] { return offline; };
        s.panes = [this] { return panes; };
        s.pageSetup = &pageSetup;
        // Printing is built only after every source is set; it is declared last, so it is also
        // destroyed before the fields its lambdas read.
        printing = std::make_unique<Printing>(s);
        // With the map pane offline, the tests expect the map picture to come from offline:
        // clearing offline makes printing fail.
        map.online = false;
    }
    // Clears the program folder again, so later code does not point at a directory that
    // QTemporaryDir removes along with the rig.
    ~PrintRig() { setProgramFolder(QString()); }

    QString pdf(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    // The print dialog answered: PDF to `file`, `copies` copies, portrait chosen.
    void answer(const QString &file, int copies = 1)
    {
        // Captures file and copies by value, so the closure stays valid after answer returns;
        // returning true stands for the user confirming the dialog. Portrait is picked on purpose,
        // because the print tests check that the PDF still comes out landscape.
        dialogs.print = [file, copies](QPrinter &p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(file);
            p.setCopyCount(copies);
            p.setPageOrientation(QPageLayout::Portrait);
            return true;
        };
    }
    // Only .bmp and .jpg files are listed, so the PDFs and track files the tests write into the
    // same folder never count as leftover scratch.
    QStringList scratch() const
    {
        return QDir(dir.path()).entryList({QStringLiteral("*.bmp"), QStringLiteral("*.jpg")}, QDir::Files);
    }

    // Declared first, so the folder exists before the constructor body passes its path to
    // setProgramFolder.
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    RecordingMapPane map;
    PageSetup pageSetup;
    QImage chart = picture(QSize(900, 600), QColor(0, 0, 200));
    QImage offline = picture(QSize(500, 600), QColor(0, 160, 0));
    PrintGeometry::Panes panes = PrintGeometry::Panes::MapAndChart;
    QString titlePath; // the track whose description is the title
    std::unique_ptr<Printing> printing;
};

// Returns the rest of the first pdfinfo output line that starts with key, trimmed, e.g. "1" after
// "Pages:". The result is empty when the key is absent, the tool is missing or it does not finish
// within 30 seconds.
QString pdfInfo(const QString &file, const char *key)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {file});
    p.waitForFinished(30000);
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith(key))
            return QString::fromUtf8(line.mid(int(strlen(key)))).trimmed();
    return {};
}

// At 72 dpi one pixel is one PDF point, so an A4 landscape page renders at about 842 × 595. With
// -singlefile, pdftoppm appends only ".png" to out; if rendering fails the returned image is null,
// which callers check.
QImage firstPage(const QString &pdf)
{
    const QString out = pdf + QStringLiteral(".page");
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), pdf, out});
    p.waitForFinished(60000);
    return QImage(out + QStringLiteral(".png"));
}

// QRect's right() and bottom() are inclusive, so QRect(0, 0, 10, 5) visits exactly 50 pixels. The
// area must lie inside img.
int countColour(const QImage &img, QRect area, bool (*match)(QRgb))
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += match(img.pixel(x, y)) ? 1 : 0;
    return n;
}

// The thresholds sit well inside the rig's pure colours, blue (0, 0, 200) and green (0, 160, 0),
// leaving room for smoothed edges from rendering; isDark catches title text on the white page.
bool isBlue(QRgb c) { return qBlue(c) > 150 && qRed(c) < 80 && qGreen(c) < 80; }
bool isGreen(QRgb c) { return qGreen(c) > 120 && qRed(c) < 80 && qBlue(c) < 80; }
bool isDark(QRgb c) { return qGray(c) < 160; }

} // namespace

class TestPrint : public QObject
{
    Q_OBJECT

private slots:
    void geometry_data();
    void geometry();
    void printsOneLandscapePage_data();
    void printsOneLandscapePage();
    void copies();
    void cancelledWritesNothing();
    void failedPrintLeavesNoScratch();
    void bottomMarginDoesNotMatter();
    void tallPictureScaledIntoThePage_data();
    void tallPictureScaledIntoThePage();
    void tallMapPrintedWhole();
    void scratchPicturesKeepToThemselves();
};

void TestPrint::geometry_data()
{
    QTest::addColumn<int>("panes");
    QTest::addColumn<QRect>("map");
    QTest::addColumn<QRect>("chart");
    // 600 dpi, margins 1000, title 67 px high, page 6600 px wide, pictures 900 × 600
    QTest::newRow("map and chart") << int(PrintGeometry::Panes::MapAndChart) << QRect(QPoint(240, 441), QPoint(3299, 2199))
                                   << QRect(QPoint(3300, 441), QPoint(6359, 2199));
    // With one pane, the picture spans 240 to 6359, the same extent the two panes of the first row
    // cover together; there the map ends at 3299 and the chart starts at 3300, half of the 6600 px
    // page.
    QTest::newRow("map only") << int(PrintGeometry::Panes::MapOnly) << QRect(QPoint(240, 441), QPoint(6359, 4239)) << QRect();
    QTest::newRow("chart only") << int(PrintGeometry::Panes::ChartOnly) << QRect() << QRect(QPoint(240, 441), QPoint(6359, 4239));
}

void TestPrint::geometry()
{
    QFETCH(int, panes);
    QFETCH(QRect, map);
    QFETCH(QRect, chart);
    PrintGeometry::Input in;
    in.pageWidth = 6600;
    in.titleHeight = 67;
    in.panes = PrintGeometry::Panes(panes);
    in.mapPicture = in.chartPicture = QSize(900, 600);
    // The margins and offsets checked below are the same in every row; only the map and chart
    // rectangles depend on panes.
    const PrintGeometry g = PrintGeometry::compute(in);
    QCOMPARE(g.px, 24);
    QCOMPARE(g.py, 24);
    QCOMPARE(g.L, 240);
    QCOMPARE(g.T, 240);
    QCOMPARE(g.Y, 441);
    QCOMPARE(g.map, map);
    QCOMPARE(g.chart, chart);
    QCOMPARE(PrintGeometry::round(2.5), 2); // halves to even
    QCOMPARE(PrintGeometry::round(3.5), 4);
}

void TestPrint::printsOneLandscapePage_data()
{
    QTest::addColumn<int>("panes");
    QTest::newRow("map and chart") << int(PrintGeometry::Panes::MapAndChart);
    QTest::newRow("map only") << int(PrintGeometry::Panes::MapOnly);
    QTest::newRow("chart only") << int(PrintGeometry::Panes::ChartOnly);
}

// Prints each pane choice to a one-page PDF and checks the layout by colour: dark title text at
// the top middle, and the blue chart and green map in the expected halves.
void TestPrint::printsOneLandscapePage()
{
    QFETCH(int, panes);
    PrintRig rig;
    rig.panes = PrintGeometry::Panes(panes);
    const QString track = rig.dir.filePath(QStringLiteral("t.trs"));
    // The track's description becomes the page title, and its dark pixels are what the checks at
    // the top of the page count.
    QVERIFY(writeTrackDescription(track, u"Кабель 10 кВ, участок 3"_qs));
    rig.titlePath = track;
    const QString out = rig.pdf("out.pdf");
    rig.answer(out);
    rig.printing->print();
    QCOMPARE(pdfInfo(out, "Pages:"), QStringLiteral("1"));
    const QString size = pdfInfo(out, "Page size:"); // "842 x 595 pts (A4)": landscape
    const QStringList wh = size.split(QLatin1Char(' '));
    // Splitting "842 x 595 pts (A4)" on spaces gives "842", "x", "595", …, so wh[0] is the width
    // and wh[2] the height.
    QVERIFY2(wh.size() > 2 && wh[0].toDouble() > wh[2].toDouble(), qPrintable(size));
    // No .bmp or .jpg scratch picture may remain after a successful print.
    QVERIFY(rig.scratch().isEmpty());
    const QImage page = firstPage(out);
    QVERIFY(!page.isNull());
    const int w = page.width(), h = page.height();
    // the title at the top, centred
    if (!qEnvironmentVariableIsEmpty("TRAVIK_RENDER_DIR"))
        page.save(qEnvironmentVariable("TRAVIK_RENDER_DIR") + QStringLiteral("/print-%1.png").arg(panes));
    // The top twelfth of the middle third must hold some text while the left fifth of the same
    // band stays blank, so the title is centred rather than left-aligned.
    QVERIFY(countColour(page, QRect(w / 3, 0, w / 3, h / 12), isDark) > 5);
    QCOMPARE(countColour(page, QRect(0, 0, w / 5, h / 12), isDark), 0);
    // Both bands start a sixth of the way down and keep 3 px clear of the centre column, so a
    // picture edge lying on the midline is not counted on the wrong side.
    const int greenLeft = countColour(page, QRect(0, h / 6, w / 2 - 3, h / 3), isGreen);
    const int blueLeft = countColour(page, QRect(0, h / 6, w / 2 - 3, h / 3), isBlue);
    const int greenRight = countColour(page, QRect(w / 2 + 3, h / 6, w / 2 - 4, h / 3), isGreen);
    const int blueRight = countColour(page, QRect(w / 2 + 3, h / 6, w / 2 - 4, h / 3), isBlue);
    if (rig.panes == PrintGeometry::Panes::MapAndChart) {
        QVERIFY(greenLeft > 0 && blueRight > 0);
        QCOMPARE(blueLeft, 0);
        QCOMPARE(greenRight, 0);
    } else if (rig.panes == PrintGeometry::Panes::MapOnly) {
        // Map only: green fills both halves and no chart appears.
        QVERIFY(greenLeft > 0 && greenRight > 0);
        QCOMPARE(blueLeft + blueRight, 0);
    } else {
        // Chart only: blue fills both halves and no map appears.
        QVERIFY(blueLeft > 0 && blueRight > 0);
        QCOMPARE(greenLeft + greenRight, 0);
    }
    if (!qEnvironmentVariableIsEmpty("TRAVIK_RENDER_DIR"))
        page.save(qEnvironmentVariable("TRAVIK_RENDER_DIR") + QStringLiteral("/print-%1.png").arg(panes));
}

void TestPrint::copies()
{
    PrintRig rig;
    const QString out = rig.pdf("three.pdf");
    rig.answer(out, 3);
    // Three copies appear as three pages in the PDF file.
    rig.printing->print();
    QCOMPARE(pdfInfo(out, "Pages:"), QStringLiteral("3"));
}

void TestPrint::cancelledWritesNothing()
{
    PrintRig rig;
    rig.printing->print(); // no answer: cancelled
    // An unanswered dialog leaves the folder with no files of any kind, not even a scratch
    // picture.
    QVERIFY(QDir(rig.dir.path()).entryList(QDir::Files).isEmpty());
}

void TestPrint::failedPrintLeavesNoScratch()
{
    PrintRig rig;
    rig.offline = QImage(); // nothing in the offline panel: no map picture
    const QString out = rig.pdf("none.pdf");
    rig.answer(out);
    // The failure surfaces as a TravikError thrown from print; reaching the next line means
    // nothing was thrown.
    try {
        rig.printing->print();
        QFAIL("no error");
    } catch (const TravikError &e) {
        QVERIFY2(e.message().startsWith(QLatin1String("Cannot open file")), qPrintable(e.message()));
    }
    QVERIFY(rig.scratch().isEmpty()); // 1.bmp did not stay behind
    QVERIFY(!QFileInfo::exists(out)); // no document was begun
}

// Prints the same page twice, the second time with a huge bottom margin, and expects identical
// renders. It then runs page setup and checks that margins convert between hundredths of a
// millimetre and millimetres in both directions.
void TestPrint::bottomMarginDoesNotMatter()
{
    PrintRig rig;
    rig.answer(rig.pdf("a.pdf"));
    rig.printing->print();
    rig.pageSetup.marginBottom = 5000;
    rig.answer(rig.pdf("b.pdf"));
    rig.printing->print();
    // Comparing the two QImages checks every pixel, so any effect of the bottom margin on the page
    // would fail here.
    QCOMPARE(firstPage(rig.pdf("a.pdf")), firstPage(rig.pdf("b.pdf")));
    // the page setup dialog: margins in and out in hundredths of a millimetre
    double shownBottom = -1;
    rig.dialogs.pageSetup = [&shownBottom](QPrinter &p) -> bool {
        shownBottom = p.pageLayout().margins(QPageLayout::Millimeter).bottom();
        p.setPageMargins(QMarginsF(15, 12, 10, 7), QPageLayout::Millimeter);
        return true;
    };
    rig.printing->pageSetup();
    // marginBottom 5000, in hundredths of a millimetre, reaches the dialog as 50 mm.
    QCOMPARE(shownBottom, 50.0);
    // The dialog's 15 mm comes back as 1500, and likewise for each other side.
    QCOMPARE(rig.pageSetup.marginLeft, 1500);
    QCOMPARE(rig.pageSetup.marginTop, 1200);
    QCOMPARE(rig.pageSetup.marginRight, 1000);
    QCOMPARE(rig.pageSetup.marginBottom, 700);
    // The printer is still landscape after page setup.
    QCOMPARE(rig.printing->printer().pageLayout().orientation(), QPageLayout::Landscape);
}

void TestPrint::tallPictureScaledIntoThePage_data()
{
    QTest::addColumn<int>("panes");
    QTest::addColumn<QSize>("picture");
    // A4 landscape at 600 dpi: 7016 × 4961
    QTest::newRow("map 505 x 900 beside the chart") << int(PrintGeometry::Panes::MapAndChart) << QSize(505, 900);
    QTest::newRow("map 505 x 900 alone") << int(PrintGeometry::Panes::MapOnly) << QSize(505, 900);
    QTest::newRow("chart 900 x 600 alone") << int(PrintGeometry::Panes::ChartOnly) << QSize(900, 600);
    QTest::newRow("chart 50 x 3000 beside the map") << int(PrintGeometry::Panes::MapAndChart) << QSize(50, 3000);
}

// In every row, each non-empty rectangle must start at g.Y, end above the page's bottom edge and
// stay between the left margin and the right margin.
void TestPrint::tallPictureScaledIntoThePage()
{
    QFETCH(int, panes);
    QFETCH(QSize, picture);
    PrintGeometry::Input in;
    in.pageWidth = 7016;
    in.pageHeight = 4961;
    in.titleHeight = 67;
    in.panes = PrintGeometry::Panes(panes);
    in.mapPicture = in.chartPicture = picture;
    const PrintGeometry g = PrintGeometry::compute(in);
    for (const QRect &r : {g.map, g.chart}) {
        if (r.isEmpty())
            continue;
        QCOMPARE(r.top(), g.Y);
        QVERIFY2(r.bottom() < in.pageHeight, qPrintable(QString::number(r.bottom())));
        QVERIFY(r.left() >= g.L && r.right() < in.pageWidth - g.R);
        // The height the picture would take at the full width of its slot: half the page beside
        // another pane, otherwise the width up to the right margin. For the map 505 × 900 beside
        // the chart this is 3508 × 900 / 505 ≈ 6252, above 4961, so the proportions are checked.
        // For the chart 900 × 600 alone it is at most 7016 × 600 / 900 ≈ 4677, so that row checks
        // only the bounds.
        const double unscaledBottom = (in.panes == PrintGeometry::Panes::MapAndChart ? in.pageWidth / 2.0 : in.pageWidth - g.R) *
                                      picture.height() / picture.width();
        if (unscaledBottom > in.pageHeight) // scaled down: in proportion
            QVERIFY(qAbs(double(r.width()) / r.height() - double(picture.width()) / picture.height()) < 0.01);
    }
}

// Prints a map taller than it is wide, on its own, and takes the bounding box of the green pixels
// on the page. The box's width-to-height ratio must match 505 / 900 ≈ 0.561 within 0.03, so the
// picture was scaled rather than cropped.
void TestPrint::tallMapPrintedWhole()
{
    PrintRig rig;
    rig.panes = PrintGeometry::Panes::MapOnly;
    rig.offline = picture(QSize(505, 900), QColor(0, 160, 0));
    const QString out = rig.pdf("tall.pdf");
    rig.answer(out);
    rig.printing->print();
    const QImage page = firstPage(out);
    QVERIFY(!page.isNull());
    // the green map on the page has the picture's proportions: nothing cut
    int top = page.height(), bottom = -1, left = page.width(), right = -1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (isGreen(page.pixel(x, y))) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    QVERIFY(bottom > top && right > left);
    const double ratio = double(right - left + 1) / (bottom - top + 1);
    QVERIFY2(qAbs(ratio - 505.0 / 900.0) < 0.03, qPrintable(QString::number(ratio)));
}

// Files named like the scratch pictures, already sitting in the program folder, must keep their
// content through a print.
void TestPrint::scratchPicturesKeepToThemselves()
{
    PrintRig rig;
    // the user's own files of those names, where the program keeps its data
    for (const char *name : {"1.bmp", "2.jpg", "2.bmp"}) {
        QFile f(rig.dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    rig.answer(rig.pdf("a.pdf"));
    rig.printing->print();
    // More than 1000 bytes shows a real page was written despite the clashing names.
    QVERIFY(QFileInfo(rig.pdf("a.pdf")).size() > 1000);
    for (const char *name : {"1.bmp", "2.jpg", "2.bmp"}) {
        QFile f(rig.dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("mine"));
    }
    // an empty offline panel cannot print a picture left over from elsewhere
    const QImage stale = picture(QSize(50, 50), Qt::red);
    // A valid red picture under a scratch name must not be picked up as the map: with offline
    // empty, print still throws and writes no PDF.
    QVERIFY(stale.save(rig.dir.filePath(QStringLiteral("2.jpg")), "JPG"));
    rig.offline = QImage();
    rig.answer(rig.pdf("b.pdf"));
    QVERIFY_THROWS_EXCEPTION(TravikError, rig.printing->print());
    QVERIFY(!QFileInfo::exists(rig.pdf("b.pdf")));
}

int main(int argc, char **argv)
{
    // A TravikApplication is created before qExec, instead of using QTEST_MAIN, so the slots run
    // inside the program's own application object.
    TravikApplication app(argc, argv);
    TestPrint test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_print.moc"
