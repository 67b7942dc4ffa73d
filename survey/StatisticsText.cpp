/*
 * Turns the survey figures into text: numbers with grouped thousands and the user's decimal
 * separator, lengths, durations and times. It builds caption–value rows for a track's statistics
 * and for a comparison, the map's depth legend, and joins rows into plain text.
 */
#include "StatisticsText.h"

#include "NumberFormat.h"

#include <cmath>

namespace survey {

QString fixed(double v, int decimals)
{
    // Non-finite values are printed by QString::number without grouping.
    if (!std::isfinite(v))
        return QString::number(v);
    QString digits = QString::number(v, 'f', decimals);
    bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits.remove(0, 1);
    // -0,0 reads as 0,0
    if (negative && digits.count(QLatin1Char('0')) + digits.count(QLatin1Char('.')) == digits.size())
        negative = false;
    const qsizetype dot = digits.indexOf(QLatin1Char('.'));
    QString whole = dot < 0 ? digits : digits.left(dot);
    // Spaces go in from the right every three digits, after the sign has been removed: 1234567
    // gets one at 4, then at 1, giving 1 234 567.
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, QChar(0x00A0));
    QString out = (negative ? QStringLiteral("-") : QString()) + whole;
    // The fraction is reattached with numfmt's decimal separator, so 1234.5 with a comma separator
    // reads 1 234,5.
    if (dot >= 0)
        out += QLatin1Char(numfmt::decimalSeparator()) + digits.mid(dot + 1);
    return out;
}

QString metres(double m, int decimals)
{
    return fixed(m, decimals) + QStringLiteral(u" м");
}

QString chainageCaption(double m)
{
    return QStringLiteral(u"Пикет ") + metres(m);
}

QString lengthCaption(double m)
{
    return QStringLiteral(u"Длина ") + metres(m);
}

QString durationText(qint64 s)
{
    // 3723 s splits into 1 h, 2 min and 3 s and reads "1 ч 02 мин 03 с"; minutes and seconds are
    // zero-padded only after a larger unit.
    const qint64 h = s / 3600, m = s % 3600 / 60, sec = s % 60;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (h > 0)
        return QStringLiteral(u"%1 ч %2 мин %3 с").arg(h).arg(two(m), two(sec));
    if (m > 0)
        return QStringLiteral(u"%1 мин %2 с").arg(m).arg(two(sec));
    return QStringLiteral(u"%1 с").arg(sec);
}

QString timeText(const QDateTime &t)
{
    return t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

namespace {

// Readings to the instrument's three places, as the command line gives them:
// a mean has no more digits worth reading.
double threePlaces(double v)
{
    // Rounds to a thousandth, so 1.23456 becomes 1.235.
    return std::round(v * 1000) / 1000;
}

QString depth(double v)
{
    return numfmt::formatReal(threePlaces(v)) + QStringLiteral(u" м");
}

QString current(double v)
{
    return numfmt::formatReal(threePlaces(v)) + QStringLiteral(u" мА");
}

QString at(double chainage)
{
    return QStringLiteral(u" на пикете ") + metres(chainage);
}

} // namespace

Rows statisticsRows(const Statistics &s)
{
    Rows r;
    r << qMakePair(QStringLiteral(u"Точек"), QString::number(s.points));
    r << qMakePair(QStringLiteral(u"Длина"), metres(s.length, 2));
    // durationSeconds is dereferenced only here, where both times exist, so it cannot be empty.
    if (s.start && s.end) {
        r << qMakePair(QStringLiteral(u"Начало записи"), timeText(*s.start) + QStringLiteral(" UTC"));
        r << qMakePair(QStringLiteral(u"Конец записи"), timeText(*s.end) + QStringLiteral(" UTC"));
        r << qMakePair(QStringLiteral(u"Продолжительность"), durationText(*s.durationSeconds()));
    } else {
        r << qMakePair(QStringLiteral(u"Время записи"), QStringLiteral(u"нет"));
    }
    if (s.depth) {
        r << qMakePair(QStringLiteral(u"Глубина наименьшая"), depth(s.depth->min) + at(s.depth->minAt));
        r << qMakePair(QStringLiteral(u"Глубина средняя"), depth(s.depth->mean));
        r << qMakePair(QStringLiteral(u"Глубина наибольшая"), depth(s.depth->max) + at(s.depth->maxAt));
    } else {
        r << qMakePair(QStringLiteral(u"Глубина"), QStringLiteral(u"нет показаний"));
    }
    // The current rows are left out when no point had a finite current.
    if (s.current) {
        r << qMakePair(QStringLiteral(u"Ток наименьший"), current(s.current->min));
        r << qMakePair(QStringLiteral(u"Ток средний"), current(s.current->mean));
        r << qMakePair(QStringLiteral(u"Ток наибольший"), current(s.current->max));
    }
    r << qMakePair(QStringLiteral(u"Частота генератора"), s.frequency.value_or(QStringLiteral(u"неизвестна")));
    r << qMakePair(QStringLiteral(u"Точек без координат"), QString::number(s.pointsWithoutPosition));
    r << qMakePair(QStringLiteral(u"Точек без глубины"), QString::number(s.pointsWithoutDepth));
    if (s.minCover) {
        r << qMakePair(QStringLiteral(u"Минимальная глубина"), depth(*s.minCover));
        r << qMakePair(QStringLiteral(u"Участков малой глубины"), QString::number(s.sections.size()));
        // The shallow share is shown as a percentage with one decimal, so 0.125 shows as 12.5 with
        // the user's separator.
        r << qMakePair(QStringLiteral(u"Длина участков малой глубины"),
                       metres(s.shallowLength, 2) + QStringLiteral(" (") + fixed(s.shallowShare * 100, 1) +
                           QStringLiteral(" %)"));
    }
    return r;
}

Rows comparisonRows(const Comparison &c, int comparedPoints)
{
    Rows r;
    r << qMakePair(QStringLiteral(u"Точек сравниваемой трассы на линии"),
                   QStringLiteral(u"%1 из %2").arg(c.pointsOnLine).arg(comparedPoints));
    r << qMakePair(QStringLiteral(u"Покрыто сравниваемой трассой"), metres(c.covered, 2));
    // compare sets meanDelta and maxDelta together once at least one difference exists, so
    // maxDelta is present whenever meanDelta is.
    if (c.meanDelta) {
        r << qMakePair(QStringLiteral(u"Δ глубины средняя"), fixed(*c.meanDelta, 3) + QStringLiteral(u" м"));
        r << qMakePair(QStringLiteral(u"Δ глубины наибольшая"),
                       fixed(*c.maxDelta, 3) + QStringLiteral(u" м") + at(c.maxDeltaAt));
    }
    return r;
}

QList<QPair<char, QString>> depthLegend(double minCover)
{
    // The bounds match depthClasses: 'r' below the minimum, 'a' from it up to 0.2 m above, and 'b'
    // from there on; a minimum of 1.5 gives bounds of 1.5 and 1.7.
    const QString min = numfmt::formatReal(minCover), close = numfmt::formatReal(minCover + kCloseToMinimum);
    return {qMakePair('r', QStringLiteral(u"мельче %1 м").arg(min)),
            qMakePair('a', QStringLiteral(u"%1 – %2 м").arg(min, close)),
            qMakePair('b', QStringLiteral(u"%1 м и глубже").arg(close))};
}

QString rowsText(const Rows &rows)
{
    QStringList lines;
    // Lines are joined with a newline, with no line end after the last.
    for (const auto &[caption, value] : rows)
        lines << caption + QStringLiteral(": ") + value;
    return lines.join(QLatin1Char('\n'));
}

} // namespace survey
