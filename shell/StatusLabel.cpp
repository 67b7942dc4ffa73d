/*
 * Draws the label's text in the largest font that fits its contents rect. fit() first shrinks one
 * line pixel by pixel, from the label's font down to kMinOneLinePixels. It then tries a two-line
 * break down to kMinTwoLinePixels, and otherwise elides one line at kMinOneLinePixels. paintEvent
 * calls fit() on every paint, so a resize alone is enough to change the layout.
 */
#include "StatusLabel.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

QFont withPixels(QFont f, int pixels)
{
    f.setPixelSize(pixels);
    return f;
}

// The break at the space that leaves the longer half shortest.
QStringList twoLines(const QString &text, const QFontMetrics &fm)
{
    // The unbroken text is the starting best, so a break wins only if its wider half is narrower
    // than the whole line. Text without an inner space stays one line, which fit() refuses as a
    // two-line answer. The search starts at index 1, so a leading space is never a break.
    QStringList best{text};
    int bestWidth = fm.horizontalAdvance(text);
    for (qsizetype i = text.indexOf(QLatin1Char(' '), 1); i > 0; i = text.indexOf(QLatin1Char(' '), i + 1)) {
        const QString a = text.left(i), b = text.mid(i + 1);
        const int w = std::max(fm.horizontalAdvance(a), fm.horizontalAdvance(b));
        if (w < bestWidth) {
            bestWidth = w;
            best = QStringList{a, b};
        }
    }
    return best;
}

} // namespace

StatusLabel::StatusLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

StatusLabel::Fit StatusLabel::fit(const QString &text, const QFont &font, QSize room)
{
    // A font set in points reports a pixel size of -1, so the metrics' height serves as the
    // starting pixel size.
    const int base = font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height();
    for (int px = base; px >= kMinOneLinePixels; --px) {
        const QFont f = withPixels(font, px);
        if (QFontMetrics(f).horizontalAdvance(text) <= room.width())
            return {f, {text}};
    }
    for (int px = kMinOneLinePixels; px >= kMinTwoLinePixels; --px) {
        const QFont f = withPixels(font, px);
        const QFontMetrics fm(f);
        const QStringList lines = twoLines(text, fm);
        // Two lines may overrun the room's height by up to two pixels: with a room 24 high and a
        // line height of 13, 26 <= 26 passes.
        if (lines.size() == 2 && 2 * fm.height() <= room.height() + 2 &&
            std::max(fm.horizontalAdvance(lines[0]), fm.horizontalAdvance(lines[1])) <= room.width())
            return {f, lines};
    }
    const QFont f = withPixels(font, kMinOneLinePixels);
    return {f, {QFontMetrics(f).elidedText(text, Qt::ElideRight, room.width())}, true};
}

void StatusLabel::paintEvent(QPaintEvent *)
{
    const QRect r = contentsRect();
    const Fit f = fit(text(), font(), r.size());
    QPainter p(this);
    p.setFont(f.font);
    p.setPen(palette().color(foregroundRole()));
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, f.lines.join(QLatin1Char('\n')));
}
