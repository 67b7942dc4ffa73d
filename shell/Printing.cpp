/*
 * Prints one landscape page holding a title, the map picture and the chart picture. print() first
 * writes the chart as a BMP into a fresh scratch folder. It then gets the map as a JPEG, taken
 * from the map pane when online or from the offline picture otherwise, and turns that JPEG into a
 * BMP. Both BMPs are read back and passed to drawPage, which lets PrintGeometry place them using
 * the margins from PageSetup. The printer's own margins are kept at zero and its orientation is
 * forced back to landscape around every dialog.
 */
#include "Printing.h"

#include "AtomicFile.h"
#include "JpegCodec.h"
#include "MapPane.h"
#include "PageSetup.h"
#include "StandardMessages.h"
#include "TrackFile.h"
#include "UserDialogs.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

namespace {

// Encodes into an in-memory buffer, so the whole picture reaches writeFileAtomically as one byte
// array.
QByteArray bitmapBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

// A null image throws before anything is written; when the writer gives no message of its own, the
// generic text naming the path is used.
void saveBitmap(const QImage &image, const QString &path)
{
    QString error;
    if (image.isNull() || !writeFileAtomically(path, bitmapBytes(image), &error))
        throw TravikError(error.isEmpty() ? unableToWriteMessage(path) : error);
}

// Only BMP is accepted; any failure throws, naming the path with native separators.
QImage loadBitmap(const QString &path)
{
    QImage image;
    if (!image.load(path, "BMP"))
        throw TravikError(QStringLiteral("Cannot open file \"%1\"").arg(QDir::toNativeSeparators(path)));
    return image;
}

// The scratch pictures live in a folder of their own, gone on every way out:
// files of the same names elsewhere are never touched, and no picture of an
// earlier print can stand in for a missing one.
class ScratchFolder
{
public:
    // QTemporaryDir replaces XXXXXX with a unique suffix and removes the folder with its contents
    // when the object is destroyed.
    ScratchFolder() : m_dir(QDir::tempPath() + QStringLiteral("/travik-print-XXXXXX"))
    {
        if (!m_dir.isValid())
            throw TravikError(unableToWriteMessage(QDir::tempPath()));
    }
    // The file names are fixed; only the folder differs from one print to the next.
    QString chartBitmap() const { return m_dir.filePath(QStringLiteral("1.bmp")); }
    QString mapJpeg() const { return m_dir.filePath(QStringLiteral("2.jpg")); }
    QString mapBitmap() const { return m_dir.filePath(QStringLiteral("2.bmp")); }

private:
    QTemporaryDir m_dir;
};

} // namespace

// Zero printer margins, because drawPage offsets everything itself from the PageSetup margins.
Printing::Printing(Sources sources)
    : m_sources(std::move(sources)), m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    m_printer->setPageSize(QPageSize(QPageSize::A4));
    m_printer->setPageOrientation(QPageLayout::Landscape);
    m_printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

Printing::~Printing() = default;

void Printing::print()
{
    QPrinter &printer = *m_printer;
    // Each print dialog opens at one copy, whatever was chosen last time.
    printer.setCopyCount(1);
    if (!userDialogs().printDialog(printer))
        return;
    // qMax keeps at least one copy even if the printer reports zero.
    const int copies = qMax(1, printer.copyCount());
    // The dialog may have switched to portrait; the layout assumes landscape.
    printer.setPageOrientation(QPageLayout::Landscape);
    const QString titlePath = m_sources.titleTrackPath();
    // Without a title track the default description is used, so no file is read.
    const QString title = titlePath.isEmpty() ? defaultTrackDescription() : readTrackDescription(titlePath);

    // The folder is removed when print returns or throws, so every exit path cleans up.
    const ScratchFolder scratch;
    const QString chartBitmapPath = scratch.chartBitmap(), mapJpegPath = scratch.mapJpeg(),
                  mapBitmapPath = scratch.mapBitmap();
    saveBitmap(m_sources.chartPicture(), chartBitmapPath);
    MapPane &map = m_sources.map();
    // If the offline picture is null, no JPEG is written, and the load below fails and throws.
    if (map.IsOnline()) {
        map.SaveMapPicture(mapJpegPath);
    } else {
        const QImage offline = m_sources.offlinePicture();
        QString error;
        if (!offline.isNull() && !jpeg::save(offline, mapJpegPath, &error))
            throw TravikError(error);
    }
    QString error;
    // The map goes from JPEG to RGB32 to a BMP file and is read back, so both pictures reach
    // drawPage decoded from BMP.
    const QImage mapJpeg = jpeg::load(mapJpegPath, &error);
    if (mapJpeg.isNull())
        throw TravikError(QStringLiteral("Cannot open file \"%1\"").arg(QDir::toNativeSeparators(mapJpegPath)));
    saveBitmap(mapJpeg.convertToFormat(QImage::Format_RGB32), mapBitmapPath);
    const QImage mapPicture = loadBitmap(mapBitmapPath);
    const QImage chartPicture = loadBitmap(chartBitmapPath);

    // Engines that cannot print copies themselves get the page that often.
    const bool ownCopies = printer.supportsMultipleCopies();
    if (!ownCopies)
        printer.setCopyCount(1);
    QPainter painter;
    if (!painter.begin(&printer))
        throw TravikError(QStringLiteral(u"Не удалось начать печать на принтере %1").arg(printer.printerName()));
    // For example, with 3 copies and no engine support, the page is drawn three times with two
    // newPage calls. With engine support it is drawn once and the engine repeats it.
    for (int copy = 0; copy < (ownCopies ? 1 : copies); ++copy) {
        if (copy > 0)
            printer.newPage();
        drawPage(painter, title, mapPicture, chartPicture);
    }
    painter.end();
    // The user's count is put back on the printer once painting is done.
    if (!ownCopies)
        printer.setCopyCount(copies);
}

void Printing::drawPage(QPainter &p, const QString &title, const QImage &map, const QImage &chart)
{
    QFont font(QStringLiteral("Tahoma"), 8);
    font.setBold(true);
    p.setFont(font);
    // The metrics use the printer's resolution, so the title height and advance are in the same
    // pixels as pageWidth.
    const QFontMetrics fm(font, m_printer.get());
    PrintGeometry::Input in;
    in.dpiX = m_printer->logicalDpiX();
    in.dpiY = m_printer->logicalDpiY();
    in.marginLeft = m_sources.pageSetup->marginLeft;
    in.marginTop = m_sources.pageSetup->marginTop;
    in.marginRight = m_sources.pageSetup->marginRight;
    in.pageWidth = m_printer->width();
    in.pageHeight = m_printer->height();
    in.titleHeight = fm.height();
    in.panes = m_sources.panes();
    in.mapPicture = map.size();
    in.chartPicture = chart.size();
    const PrintGeometry g = PrintGeometry::compute(in);
    p.setPen(Qt::black);
    // Centres the title: a page 7000 wide and a title 1000 wide give x = 3000.
    const int x = PrintGeometry::round((in.pageWidth - fm.horizontalAdvance(title)) / 2.0);
    // The baseline is placed one ascent below g.T, so the top of the text sits at g.T.
    p.drawText(x, g.T + fm.ascent(), title);
    // An empty rectangle leaves that picture off the page.
    if (!g.map.isEmpty())
        p.drawImage(g.map, map);
    if (!g.chart.isEmpty())
        p.drawImage(g.chart, chart);
}

// Orientation is forced to landscape both before and after the dialog, so the page stays landscape
// whatever is chosen.
void Printing::printerSetup()
{
    m_printer->setPageOrientation(QPageLayout::Landscape);
    userDialogs().printerSetupDialog(*m_printer);
    m_printer->setPageOrientation(QPageLayout::Landscape);
}

void Printing::pageSetup()
{
    PageSetup &ps = *m_sources.pageSetup;
    m_printer->setPageOrientation(QPageLayout::Landscape);
    // The dialog works in millimetres; the settings keep hundredths.
    m_printer->setPageMargins(QMarginsF(ps.marginLeft / 100.0, ps.marginTop / 100.0, ps.marginRight / 100.0,
                                        ps.marginBottom / 100.0),
                              QPageLayout::Millimeter);
    // Cancelling leaves the stored margins untouched. Accepting stores the result rounded: 10.004
    // mm becomes 1000.
    if (userDialogs().pageSetupDialog(*m_printer)) {
        const QMarginsF m = m_printer->pageLayout().margins(QPageLayout::Millimeter);
        ps.marginLeft = qRound(m.left() * 100);
        ps.marginTop = qRound(m.top() * 100);
        ps.marginRight = qRound(m.right() * 100);
        ps.marginBottom = qRound(m.bottom() * 100);
    }
    // Our own layout places everything from the margins: the printer's own stay at zero.
    m_printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    m_printer->setPageOrientation(QPageLayout::Landscape);
}
