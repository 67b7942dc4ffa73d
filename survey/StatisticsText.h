#pragma once

#include "Projection.h"
#include "Statistics.h"

#include <QList>
#include <QPair>
#include <QString>

// The survey's figures as a person reads them: Russian captions, every number
// with its unit and the user's decimal separator.
namespace survey {

// 1 234,5: `decimals` places, thousands apart by a no-break space.
QString fixed(double v, int decimals);
// "1 234,5 м"
QString metres(double m, int decimals = 1);
// "Пикет 123,4 м"
QString chainageCaption(double m);
// "Длина 1 234,5 м"
QString lengthCaption(double m);
// "1 ч 02 мин 03 с", "5 мин 00 с", "12 с"
QString durationText(qint64 seconds);
// 21.10.2014 08:30:00
QString timeText(const QDateTime &t);

using Rows = QList<QPair<QString, QString>>;
// The figures a track's statistics show, caption and value, in order.
Rows statisticsRows(const Statistics &s);
Rows comparisonRows(const Comparison &c, int comparedPoints);
// The map's legend of the depth classes (see depthClasses): the class letter and its text.
QList<QPair<char, QString>> depthLegend(double minCover);
// The rows as text, one "caption: value" a line.
QString rowsText(const Rows &rows);

} // namespace survey
