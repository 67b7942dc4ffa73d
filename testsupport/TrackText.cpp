/*
 * Builds hand-written track file text, and numbers in the decimal-comma form that track files use.
 */
#include "TrackText.h"

QByteArray trackText(int dotsCount, int sections, const std::function<QByteArray(int)> &dot, const QByteArray &main)
{
    QByteArray t = "[Main]\r\nDots_Count=" + QByteArray::number(dotsCount) + "\r\n" + main;
    for (int i = 0; i < sections; ++i)
        t += "[Dot_" + QByteArray::number(i) + "]\r\n" + dot(i);
    return t;
}

QByteArray commaNumber(double value, int decimals)
{
    // For example, commaNumber(2.5, 2) gives "2,50".
    return QByteArray::number(value, 'f', decimals).replace('.', ',');
}
