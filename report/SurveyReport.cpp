/*
 * Lays out the survey report's pages and paints them into a PDF. Pages keeps a cursor down one
 * body rectangle and a list of drawing closures for each page. The block builders (heading,
 * paragraph, grid, table, legend) measure their content, call keep to start a new page when it
 * will not fit, queue a closure and advance the cursor. writeSurveyReport checks its input, builds
 * the blocks in reading order, then replays every page's closures on a QPdfWriter with a footer.
 * Because the page count is only known at that point, closures run after their builders have
 * returned, so they capture copies or shared pointers.
 */
#include "SurveyReport.h"

#include "AtomicFile.h"
#include "NumberFormat.h"
#include "ProfileContentOf.h"
#include "ProfileRenderer.h"
#include "Projection.h"
#include "ReportMap.h"
#include "Statistics.h"
#include "StatisticsText.h"
#include "TrackExport.h"
#include "TrackFolders.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The page is laid out in units of 1/96 inch, the resolution the writer is
// given; lengths on paper are set in millimetres.
constexpr double kDpi = 96;
double mm(double v)
{
    // 25.4 mm make one inch of 96 units, so mm(25.4) is 96 and the A4 width mm(210) is about 793.7
    // units.
    return v * kDpi / 25.4;
}

const QString kFamily = QStringLiteral("DejaVu Sans");

QFont font(double points, bool bold = false)
{
    QFont f(kFamily);
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

const QColor kRule(160, 160, 160), kShade(236, 236, 236), kGrey(90, 90, 90);

using Draw = std::function<void(QPainter &)>;

// Content placed top to bottom on pages of one body rectangle. Each page's
// drawing is kept until the count of pages is known for the footers.
class Pages
{
public:
    // Opening the first page here keeps m_pages non-empty, which add relies on when it takes
    // m_pages.back().
    explicit Pages(const QRectF &body) : m_body(body) { newPage(); }

    const QRectF &body() const { return m_body; }
    double y() const { return m_y; }
    double left() const { return m_body.left(); }
    double width() const { return m_body.width(); }
    double room() const { return m_body.bottom() - m_y; }
    // The small tolerance lets a cursor that sits on the body's top after floating-point
    // arithmetic still count as the top of the page.
    bool atTop() const { return m_y <= m_body.top() + 1e-6; }

    void newPage()
    {
        m_pages.emplace_back();
        m_y = m_body.top();
    }
    // A new page unless `height` still fits on this one.
    void keep(double height)
    {
        // An empty page is never left behind. Content taller than the whole body is placed on the
        // current page and runs past its foot, rather than opening page after page.
        if (!atTop() && height > room())
            newPage();
    }
    void add(Draw d) { m_pages.back().push_back(std::move(d)); }
    void advance(double h) { m_y += h; }
    const std::vector<std::vector<Draw>> &pages() const { return m_pages; }

private:
    QRectF m_body;
    double m_y = 0;
    std::vector<std::vector<Draw>> m_pages;
};

void heading(Pages &pages, const QString &text, double after = mm(1.5))
{
    const QFont f = font(11, true);
    const double h = QFontMetricsF(f).height();
    // Asking for 20 mm beyond the heading moves the heading to the next page when less than that
    // much room would follow it.
    pages.keep(h + after + mm(20)); // never a heading alone at a page's foot
    const QRectF box(pages.left(), pages.y(), pages.width(), h);
    pages.add([box, text, f](QPainter &p) {
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
    });
    pages.advance(h + after);
}

void paragraph(Pages &pages, const QString &text)
{
    const QFont f = font(8.5);
    // The 1e6-high box leaves the height unbounded, so the measurement gives the full wrapped
    // height at the body's width.
    const QRectF need = QFontMetricsF(f).boundingRect(QRectF(0, 0, pages.width(), 1e6), Qt::TextWordWrap, text);
    pages.keep(need.height());
    const QRectF box(pages.left(), pages.y(), pages.width(), need.height());
    pages.add([box, text, f](QPainter &p) {
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(box, Qt::AlignLeft | Qt::TextWordWrap, text);
    });
    // The 2 mm are added only after the height was checked with keep, so that gap may fall past
    // the page's foot.
    pages.advance(need.height() + mm(2));
}

// Caption and value pairs in two columns side by side (one when a pair would
// not fit into half the width), filled column by column.
void grid(Pages &pages, const survey::Rows &rows, double points = 8.5)
{
    // With no rows nothing is drawn and the cursor stays where it was.
    if (rows.isEmpty())
        return;
    const QFont f = font(points), bold = font(points, true);
    const QFontMetricsF fm(f), fb(bold);
    const double gap = mm(3), columnGap = mm(6);
    double captions = 0, values = 0;
    for (const auto &[caption, value] : rows) {
        captions = std::max(captions, fm.horizontalAdvance(caption));
        values = std::max(values, fb.horizontalAdvance(value));
    }
    // On a 180 mm body each column is (180 − 6) / 2 = 87 mm, so two columns are used only when the
    // widest caption + 3 mm + the widest value fit in 87 mm. The widths are measured in plain and
    // bold fonts respectively.
    const int columns = captions + gap + values <= (pages.width() - columnGap) / 2 ? 2 : 1;
    const double columnWidth = columns == 2 ? (pages.width() - columnGap) / 2 : pages.width();
    // This is a ceiling division. Seven rows in two columns give four per column: rows 0–3 go in
    // the left column and rows 4–6 in the right.
    const int perColumn = int((rows.size() + columns - 1) / columns);
    const double line = fm.height() * 1.25;
    // The grid is kept whole on one page and is never split across a break.
    pages.keep(perColumn * line);
    const double top = pages.y(), left = pages.left();
    // Captions are cut short before values are. A value keeps at least the smaller of its widest
    // width and half a column.
    const double captionWidth = std::min(captions, columnWidth - gap - std::min(values, columnWidth / 2));
    // The closure copies rows, fonts and geometry, because it runs after this function has
    // returned.
    pages.add([=](QPainter &p) {
        for (int i = 0; i < rows.size(); ++i) {
            const int c = i / perColumn, r = i % perColumn;
            const double x = left + c * (columnWidth + columnGap), y = top + r * line;
            // Shading depends on the row within its column, so the same lines are shaded in both
            // columns.
            if (r % 2 == 0)
                p.fillRect(QRectF(x, y, columnWidth, line), kShade);
            p.setPen(kGrey);
            p.setFont(f);
            p.drawText(QRectF(x + mm(1), y, captionWidth, line), Qt::AlignLeft | Qt::AlignVCenter, rows[i].first);
            p.setPen(Qt::black);
            p.setFont(bold);
            p.drawText(QRectF(x + mm(1) + captionWidth + gap, y, columnWidth - captionWidth - gap - mm(1), line),
                       Qt::AlignLeft | Qt::AlignVCenter, rows[i].second);
        }
    });
    pages.advance(perColumn * line + mm(3));
}

// A table whose rows are made as they are placed; the header row repeats on
// every page the table reaches.
struct Table {
    QStringList titles;
    std::vector<double> widths; // shares of the width
    std::vector<Qt::Alignment> align;
    int rows = 0;
    std::function<QStringList(int)> row;
};

void table(Pages &pages, const Table &source)
{
    // One shared copy of the table, including its row function, serves every row closure. The
    // caller's Table may be gone by the time the pages are painted.
    const auto shared = std::make_shared<const Table>(source);
    const Table &t = *shared;
    const QFont f = font(7.5), bold = font(7.5, true);
    const QFontMetricsF fm(f);
    // The header is two lines tall so that a title can wrap onto a second line.
    const double line = fm.height() * 1.3, headerLine = line * 2;
    double total = 0;
    for (double w : t.widths)
        total += w;
    // The column edges are running sums of the width shares scaled to the body. For shares {0.6,
    // 1.3, 1.3, 1.2, 1.8, 1.3}, which total 7.5, the first column takes 8 % of the width.
    std::vector<double> x{pages.left()};
    for (double w : t.widths)
        x.push_back(x.back() + w / total * pages.width());
    const auto header = [&] {
        const double y = pages.y();
        pages.add([=](QPainter &p) {
            p.setFont(bold);
            p.setPen(Qt::black);
            p.fillRect(QRectF(x.front(), y, x.back() - x.front(), headerLine), kShade);
            for (int c = 0; c < t.titles.size(); ++c)
                p.drawText(QRectF(x[size_t(c)] + mm(1), y, x[size_t(c) + 1] - x[size_t(c)] - mm(2), headerLine),
                           Qt::AlignVCenter | Qt::TextWordWrap | t.align[size_t(c)], t.titles[c]);
            p.setPen(QPen(kRule, 0.8));
            p.drawLine(QPointF(x.front(), y + headerLine), QPointF(x.back(), y + headerLine));
        });
        pages.advance(headerLine);
    };
    // The header is kept together with room for three rows, so a header never stands alone at a
    // page's foot.
    pages.keep(headerLine + 3 * line);
    header();
    for (int r = 0; r < t.rows; ++r) {
        // Rows break one at a time, and every new page opens with the header again.
        if (line > pages.room()) {
            pages.newPage();
            header();
        }
        const double y = pages.y();
        // Odd rows are shaded, so the row directly under a header on the first page is white.
        const bool shaded = r % 2 == 1;
        pages.add([=](QPainter &p) {
            // The row's texts are built only when the page is painted. The function must return no
            // more cells than there are widths and alignments, because both are indexed by cell.
            const QStringList cells = shared->row(r);
            if (shaded)
                p.fillRect(QRectF(x.front(), y, x.back() - x.front(), line), QColor(246, 246, 246));
            p.setFont(f);
            p.setPen(Qt::black);
            for (int c = 0; c < cells.size(); ++c)
                p.drawText(QRectF(x[size_t(c)] + mm(1), y, x[size_t(c) + 1] - x[size_t(c)] - mm(2), line),
                           Qt::AlignVCenter | t.align[size_t(c)], cells[c]);
        });
        pages.advance(line);
    }
    pages.advance(mm(4));
}

// Swatches with their texts in one line.
struct LegendItem {
    enum Kind { Line, Dashed, Fill } kind;
    QColor colour;
    QString text;
};

void legend(Pages &pages, const QList<LegendItem> &items)
{
    const QFont f = font(7.5);
    const QFontMetricsF fm(f);
    const double h = fm.height() * 1.3, swatch = mm(7);
    // each item where it goes, on as many lines as the width needs
    std::vector<QPointF> at;
    double x = 0, y = 0;
    for (const LegendItem &item : items) {
        const double w = swatch + mm(1.5) + fm.horizontalAdvance(item.text);
        if (x > 0 && x + w > pages.width()) {
            x = 0;
            y += h;
        }
        at.emplace_back(x, y);
        x += w + mm(5);
    }
    // The whole legend is kept on one page.
    pages.keep(y + h);
    const QPointF origin(pages.left(), pages.y());
    pages.add([=](QPainter &p) {
        p.setFont(f);
        for (int i = 0; i < items.size(); ++i) {
            const LegendItem &item = items[i];
            const QPointF o = origin + at[size_t(i)];
            const double mid = o.y() + h / 2;
            if (item.kind == LegendItem::Fill) {
                p.fillRect(QRectF(o.x(), mid - mm(1.5), swatch, mm(3)), item.colour);
            } else {
                p.setPen(QPen(item.colour, item.kind == LegendItem::Dashed ? 1.5 : 2.5,
                              item.kind == LegendItem::Dashed ? Qt::DashLine : Qt::SolidLine, Qt::FlatCap));
                p.drawLine(QPointF(o.x(), mid), QPointF(o.x() + swatch, mid));
            }
            p.setPen(Qt::black);
            const double tx = o.x() + swatch + mm(1.5);
            p.drawText(QRectF(tx, o.y(), fm.horizontalAdvance(item.text) + 2, h), Qt::AlignLeft | Qt::AlignVCenter,
                       item.text);
        }
    });
    pages.advance(y + h + mm(1));
}

// Depths to the instrument's three places: a reading just under the minimum
// never shows as equal to it.
QString depthText(double v)
{
    return survey::fixed(v, 3);
}

QString trackTitle(const LoadedTrack &t)
{
    return exportedTrack(t.points(), t.path(), t.description()).name;
}

// "21.10.2024" and "08:30:00 – 08:31:50 UTC", the date once when one day holds both.
std::pair<QString, QString> recordingTimes(const survey::Statistics &s)
{
    // Without both a start and an end time, the date and the time are both shown as "нет".
    if (!s.start || !s.end)
        return {QStringLiteral(u"нет"), QStringLiteral(u"нет")};
    const QString date = s.start->toString(QStringLiteral("dd.MM.yyyy"));
    if (s.start->date() == s.end->date())
        return {date, s.start->toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(u" – ") +
                          s.end->toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" UTC")};
    // When the recording spans two days, both dates are shown, and the times are formatted by
    // survey::timeText rather than by the plain HH:mm:ss pattern.
    return {date + QStringLiteral(u" – ") + s.end->toString(QStringLiteral("dd.MM.yyyy")),
            survey::timeText(*s.start) + QStringLiteral(u" – ") + survey::timeText(*s.end) + QStringLiteral(" UTC")};
}

// No keep is called here: the block is the first content of the first page, and the grid it ends
// with checks its own room.
void titleBlock(Pages &pages, const ReportInput &in, const survey::Statistics &s)
{
    const QFont small = font(9), big = font(16, true);
    const double smallH = QFontMetricsF(small).height();
    const QString title = trackTitle(*in.main);
    const QRectF titleNeed = QFontMetricsF(big).boundingRect(QRectF(0, 0, pages.width(), 1e6),
                                                             Qt::TextWordWrap, title);
    const QRectF caption(pages.left(), pages.y(), pages.width(), smallH);
    const QRectF titleBox(pages.left(), pages.y() + smallH + mm(1), pages.width(), titleNeed.height());
    pages.add([=](QPainter &p) {
        p.setFont(small);
        p.setPen(kGrey);
        p.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral(u"Отчёт о трассе"));
        p.setFont(big);
        p.setPen(Qt::black);
        p.drawText(titleBox, Qt::AlignLeft | Qt::TextWordWrap, title);
        p.setPen(QPen(Qt::black, 1.2));
        p.drawLine(QPointF(titleBox.left(), titleBox.bottom() + mm(1.5)),
                   QPointF(titleBox.right(), titleBox.bottom() + mm(1.5)));
    });
    // The cursor moves from the caption's top to the title's bottom, then 4 mm more to clear the
    // rule drawn 1.5 mm below the title.
    pages.advance(titleBox.bottom() - caption.top() + mm(4));

    survey::Rows rows;
    const auto instrument = trackInstrument(in.main->path());
    QString device = QStringLiteral(u"неизвестен");
    // With an alias the device reads "alias, заводской № serial"; without one it reads only the
    // serial part.
    if (instrument)
        device = (instrument->alias.isEmpty() ? QString() : instrument->alias + QStringLiteral(u", ")) +
                 QStringLiteral(u"заводской № ") + instrument->serial;
    const auto [date, time] = recordingTimes(s);
    rows << qMakePair(QStringLiteral(u"Прибор"), device);
    rows << qMakePair(QStringLiteral(u"Файл"), QFileInfo(in.main->path()).fileName());
    rows << qMakePair(QStringLiteral(u"Дата записи"), date);
    rows << qMakePair(QStringLiteral(u"Время записи"), time);
    rows << qMakePair(QStringLiteral(u"Частота генератора"), s.frequency.value_or(QStringLiteral(u"неизвестна")));
    rows << qMakePair(QStringLiteral(u"Минимальная глубина"),
                      in.minCover ? numfmt::formatReal(*in.minCover) + QStringLiteral(u" м")
                                  : QStringLiteral(u"не задана"));
    if (in.compared)
        rows << qMakePair(QStringLiteral(u"Сравниваемая трасса"), QFileInfo(in.compared->path()).fileName());
    // A set madeAt fixes the date printed in the report whatever the moment of writing. An invalid
    // madeAt takes the current local time.
    rows << qMakePair(QStringLiteral(u"Отчёт составлен"),
                      (in.madeAt.isValid() ? in.madeAt : QDateTime::currentDateTime())
                          .toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    rows << qMakePair(QStringLiteral(u"Программа"), in.program);
    grid(pages, rows);
}

void mapBlock(Pages &pages, const ReportInput &in)
{
    heading(pages, QStringLiteral(u"Карта трассы"));
    QList<LegendItem> items;
    // With a minimum depth the legend lists the depth classes from survey::depthLegend; without
    // one it shows a single line in class 'b''s colour.
    if (in.minCover)
        for (const auto &[cls, text] : survey::depthLegend(*in.minCover))
            items << LegendItem{LegendItem::Line, depthClassColour(cls), text};
    else
        items << LegendItem{LegendItem::Line, depthClassColour('b'), QStringLiteral(u"Трасса")};
    if (in.compared)
        items << LegendItem{LegendItem::Line, comparedLineColour(), QStringLiteral(u"Сравниваемая трасса")};
    legend(pages, items);
    // the rest of the first page, or a whole page when too little is left
    if (pages.room() < mm(90))
        pages.newPage();
    // The map takes what is left of the page less 2 mm, but never more than 1.25 times its width.
    // On a 180 mm body that cap is 225 mm.
    const double h = std::min(pages.room() - mm(2), pages.width() * 1.25);
    const QRectF rect(pages.left(), pages.y(), pages.width(), h);
    const MapDrawing drawing{in.main, in.compared, in.minCover, &in.tiles};
    // The drawing holds pointers into `in`, which stays alive until painting ends inside
    // writeSurveyReport.
    pages.add([rect, drawing](QPainter &p) { drawTrackMap(p, rect, drawing); });
    pages.advance(h + mm(2));
}

void profileBlock(Pages &pages, const ReportInput &in)
{
    // The profile always starts on a fresh page.
    pages.newPage();
    heading(pages, QStringLiteral(u"Профиль глубины"));
    QList<LegendItem> items{{LegendItem::Line, ProfileRenderer::kMain, QStringLiteral(u"Глубина")}};
    if (in.minCover) {
        items << LegendItem{LegendItem::Dashed, ProfileRenderer::kMinCover,
                            QStringLiteral(u"Минимальная глубина ") + numfmt::formatReal(*in.minCover) +
                                QStringLiteral(u" м")};
        items << LegendItem{LegendItem::Fill, ProfileRenderer::kShallow, QStringLiteral(u"Участки малой глубины")};
    }
    if (in.compared) {
        items << LegendItem{LegendItem::Line, ProfileRenderer::kCompared, QStringLiteral(u"Сравниваемая трасса")};
        items << LegendItem{LegendItem::Line, ProfileRenderer::kDelta, ProfileRenderer::deltaTitle()};
    }
    legend(pages, items);

    // one renderer for every row: one depth scale down the whole report
    auto renderer = std::make_shared<ProfileRenderer>();
    renderer->setContent(profileContentOf(*in.main, in.compared, in.minCover));
    QFont f = font(6.5);
    renderer->setFont(f);
    // rows of at most 250 m, all of one length: one scale, each row the full width
    const double length = in.main->length();
    constexpr double kRowMetres = 250;
    // The epsilon keeps an exact multiple of 250 m from taking an extra row. For example, 600 m
    // gives 3 rows of 200 m, 500 m gives 2 rows of 250 m, and a zero-length track gives 1 row that
    // is 1 m long.
    const int rows = std::max(1, int(std::ceil(length / kRowMetres - 1e-9)));
    const double rowMetres = std::max(length / rows, 1.0);
    const double h = mm(44), gap = mm(3);
    for (int r = 0; r < rows; ++r) {
        // Each row is kept whole on one page.
        pages.keep(h);
        const QRectF area(pages.left(), pages.y(), pages.width(), h);
        const double from = r * rowMetres;
        pages.add([renderer, area, from, rowMetres](QPainter &p) {
            renderer->setView(from, from + rowMetres);
            renderer->paint(p, area);
            p.setPen(QPen(kRule, 0.6));
            p.setBrush(Qt::NoBrush);
            p.drawRect(area);
        });
        pages.advance(h + gap);
    }
}

void sectionsBlock(Pages &pages, const ReportInput &in, const survey::Statistics &s)
{
    heading(pages, QStringLiteral(u"Участки малой глубины"));
    // Without a minimum depth there are no sections to list, so a sentence takes the place of the
    // table; the same happens when no section was found.
    if (!in.minCover) {
        paragraph(pages, QStringLiteral(u"Минимальная глубина не задана: участки малой глубины не выделялись."));
        return;
    }
    if (s.sections.empty()) {
        paragraph(pages, QStringLiteral(u"Участков мельче %1 м нет.").arg(numfmt::formatReal(*in.minCover)));
        return;
    }
    // The sections are copied into a shared vector so that the row function keeps them alive while
    // the pages are painted.
    const auto sections = std::make_shared<std::vector<survey::ShallowSection>>(s.sections);
    Table t;
    t.titles = {QStringLiteral(u"№"), QStringLiteral(u"От пикета, м"), QStringLiteral(u"До пикета, м"),
                QStringLiteral(u"Длина, м"), QStringLiteral(u"Наименьшая глубина, м"), QStringLiteral(u"На пикете, м")};
    t.widths = {0.6, 1.3, 1.3, 1.2, 1.8, 1.3};
    t.align = {Qt::AlignRight, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight};
    t.rows = int(sections->size());
    t.row = [sections](int i) {
        const survey::ShallowSection &x = (*sections)[size_t(i)];
        return QStringList{QString::number(i + 1), survey::fixed(x.from, 2), survey::fixed(x.to, 2),
                           survey::fixed(x.length(), 2), depthText(x.minDepth), survey::fixed(x.minDepthAt, 2)};
    };
    table(pages, t);
}

} // namespace

QString reportOverTrackMessage(const QString &pdfPath)
{
    return QStringLiteral(u"Отчёт не записан: %1 — файл трассы, отчёт не записывается поверх трасс. "
                          u"Выберите другое имя файла.")
        .arg(QFileInfo(pdfPath).fileName());
}

QString reportFileName(const QString &trackPath)
{
    return QFileInfo(trackPath).completeBaseName() + QStringLiteral(".pdf");
}

// With spacing 10 m and chainages 0, 6, 12, 25, 29: point 2 (12 m) is taken and the next threshold
// becomes 20; point 3 (25 m) is taken and the threshold becomes 30; 29 falls short; the last point
// is added at the end. The result is {0, 2, 3, 4}.
std::vector<int> tablePoints(const LoadedTrack &track, std::optional<double> spacing)
{
    std::vector<int> out;
    const int n = track.count();
    if (n == 0)
        return out;
    // A missing spacing, zero, a negative value or NaN all select every point. The negated
    // comparison is what catches NaN.
    if (!spacing || !(*spacing > 0)) {
        out.resize(size_t(n));
        for (int i = 0; i < n; ++i)
            out[size_t(i)] = i;
        return out;
    }
    out.push_back(0);
    double next = *spacing;
    for (int i = 1; i < n; ++i)
        if (track.chainageAt(i) >= next - 1e-9) {
            out.push_back(i);
            // past every multiple this point reached
            next = (std::floor(track.chainageAt(i) / *spacing + 1e-9) + 1) * *spacing;
        }
    // The last point is appended only when the loop did not already take it, so it never appears
    // twice.
    if (out.back() != n - 1)
        out.push_back(n - 1);
    return out;
}

std::optional<TrackInstrument> trackInstrument(const QString &trackPath)
{
    const QFileInfo file(trackPath);
    const QDir folder = file.absoluteDir();
    const bool hasAlias = QFileInfo(aliasFilePath(folder.path())).isFile();
    // A track counts as an instrument's when its folder holds the alias file, or when that folder
    // lies directly inside a folder named "Traces".
    const bool underTraces = QFileInfo(folder.path()).dir().dirName() == QLatin1String("Traces");
    if (!hasAlias && !underTraces)
        return std::nullopt;
    TrackInstrument t;
    t.serial = folder.dirName();
    const QString alias = readAlias(folder.path());
    // An alias reading "Null" is treated as no alias.
    t.alias = alias == QLatin1String("Null") ? QString() : alias;
    return t;
}

std::optional<std::optional<double>> parseSpacing(const QString &text)
{
    // The outer optional is empty for unreadable input. An inner empty optional means every point.
    // Lower-casing accepts "ALL" and "Все" as well.
    const QString t = text.trimmed().toLower();
    if (t == QStringLiteral(u"все") || t == QLatin1String("all"))
        return std::optional<double>();
    const auto v = numfmt::parseReal(t.toUtf8());
    // Values outside kMinSpacing to kMaxSpacing, inclusive, are rejected, and so is NaN, through
    // the negated comparison.
    if (!v || !(*v >= kMinSpacing && *v <= kMaxSpacing))
        return std::nullopt;
    return std::optional<double>(*v);
}

bool writeSurveyReport(const ReportInput &in, const QString &pdfPath, QString *error)
{
    // The reason is stored only when the caller passed somewhere to put it, and the report always
    // reports false.
    const auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!in.main || in.main->isEmpty())
        return fail(QStringLiteral(u"Нет трассы для отчёта"));
    // Fonts, metrics and painting need a QGuiApplication; under a bare core application the report
    // is refused.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return fail(QStringLiteral(u"Отчёт нельзя составить без графической подсистемы"));
    // Both the main and the compared track are checked against the target. Only whether a refusal
    // text exists is used; the message shown is the report's own.
    for (const LoadedTrack *t : {in.main, in.compared})
        if (t) {
            // the rules of export decide; the words are the report's own
            if (!exportTargetRefusal(t->path(), pdfPath).isEmpty())
                return fail(reportOverTrackMessage(pdfPath));
        }

    const survey::Statistics s = survey::statistics(*in.main, in.minCover);
    // The PDF is built in memory, so pdfPath is only touched by the final atomic write after every
    // page has been painted.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Portrait);
        // The writer has no margins of its own. The body rectangle below supplies them: 15 mm at
        // the sides, 12 mm at the top and 18 mm at the bottom, which leaves room for the footer.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        writer.setResolution(int(kDpi));
        writer.setTitle(QStringLiteral(u"Отчёт о трассе: ") + trackTitle(*in.main));
        writer.setCreator(in.program);

        const QRectF page(0, 0, mm(210), mm(297));
        // The order of the block calls is the order of the report, because each call advances the
        // shared cursor.
        Pages pages(page.adjusted(mm(15), mm(12), -mm(15), -mm(18)));
        titleBlock(pages, in, s);
        heading(pages, QStringLiteral(u"Статистика"));
        grid(pages, survey::statisticsRows(s));
        if (in.compared) {
            heading(pages, QStringLiteral(u"Сравнение со второй трассой"));
            grid(pages, survey::comparisonRows(survey::compare(*in.main, *in.compared), in.compared->count()));
        }
        mapBlock(pages, in);
        profileBlock(pages, in);
        sectionsBlock(pages, in, s);

        // The chosen indices are shared with the row function, which runs at paint time.
        const auto chosen = std::make_shared<const std::vector<int>>(tablePoints(*in.main, in.spacing));
        heading(pages, in.spacing ? QStringLiteral(u"Точки трассы через ") + numfmt::formatReal(*in.spacing) +
                                        QStringLiteral(u" м")
                                  : QStringLiteral(u"Все точки трассы"));
        const LoadedTrack &track = *in.main;
        // When the recording is on one day, times are shown without a date and the time column is
        // narrower (1.3 instead of 2.2).
        const bool oneDay = s.start && s.end && s.start->date() == s.end->date();
        Table points;
        points.titles = {QStringLiteral(u"Точка №"), QStringLiteral(u"Пикет, м"), QStringLiteral(u"Широта, °"),
                         QStringLiteral(u"Долгота, °"), QStringLiteral(u"Глубина, м"), QStringLiteral(u"Ток, мА"),
                         QStringLiteral(u"Время (UTC)")};
        points.widths = {1.0, 1.3, 1.5, 1.5, 1.2, 1.2, oneDay ? 1.3 : 2.2};
        points.align = {Qt::AlignRight, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight,
                        Qt::AlignRight, Qt::AlignRight, Qt::AlignRight};
        points.rows = int(chosen->size());
        const QString none = QStringLiteral(u"—");
        // The track is captured by reference. Every row is painted before this function returns,
        // so the reference stays valid.
        points.row = [chosen, &track, none, oneDay](int r) {
            const int i = (*chosen)[size_t(r)];
            const TrackPoint &pt = track.point(i);
            const bool placed = LoadedTrack::hasPosition(pt);
            const auto time = survey::pointTime(pt);
            // Missing data shows as a dash: no position, no finite depth, no finite current or no
            // time.
            return QStringList{QString::number(i + 1),
                               survey::fixed(track.chainageAt(i), 1),
                               placed ? survey::fixed(pt.Lat, 6) : none,
                               placed ? survey::fixed(pt.Lng, 6) : none,
                               survey::hasDepth(pt) && std::isfinite(pt.Glub) ? depthText(pt.Glub) : none,
                               std::isfinite(pt.Tok) ? survey::fixed(pt.Tok, 1) : none,
                               time ? time->toString(oneDay ? QStringLiteral("HH:mm:ss")
                                                            : QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                                    : none};
        };
        table(pages, points);

        // Painting starts only now, when the total page count is known for the footers.
        QPainter p;
        if (!p.begin(&writer))
            return fail(QStringLiteral("Unable to write to %1").arg(pdfPath));
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QFont footer = font(7.5);
        const QString title = trackTitle(*in.main);
        const int count = int(pages.pages().size());
        for (int n = 0; n < count; ++n) {
            // The painter starts on the first page, so a new page is requested only before the
            // second page and each one after it.
            if (n > 0)
                writer.newPage();
            for (const Draw &d : pages.pages()[size_t(n)]) {
                // Save and restore keep one closure's pen, brush and font from carrying over into
                // the next.
                p.save();
                d(p);
                p.restore();
            }
            // The footer band lies 13 mm above the paper's foot, inside the 18 mm bottom margin,
            // and spans the body's 180 mm width.
            const QRectF foot(mm(15), mm(297 - 13), mm(180), mm(5));
            p.setPen(QPen(kRule, 0.6));
            p.drawLine(foot.topLeft(), foot.topRight());
            p.setFont(footer);
            p.setPen(kGrey);
            const QString number = QStringLiteral(u"Страница %1 из %2").arg(n + 1).arg(count);
            const QFontMetricsF fm(footer);
            // The title and program are shortened in the middle so they end 5 mm short of the page
            // number on the right.
            p.drawText(foot.adjusted(0, 0, -fm.horizontalAdvance(number) - mm(5), 0), Qt::AlignLeft | Qt::AlignVCenter,
                       fm.elidedText(title + QStringLiteral(u" — ") + in.program, Qt::ElideMiddle,
                                     foot.width() - fm.horizontalAdvance(number) - mm(5)));
            p.drawText(foot, Qt::AlignRight | Qt::AlignVCenter, number);
        }
        // A failed end also leaves pdfPath untouched, because nothing has been written to it yet.
        if (!p.end())
            return fail(QStringLiteral("Unable to write to %1").arg(pdfPath));
    }
    buffer.close();
    // The atomic write fills *error on its own when it fails.
    return writeFileAtomically(pdfPath, buffer.data(), error);
}
