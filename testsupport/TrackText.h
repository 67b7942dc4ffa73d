#pragma once

#include <QByteArray>

#include <functional>

// The text of a track file written by hand, so that a test controls every
// byte: [Main] with Dots_Count and the lines `main`, then `sections`
// sections [Dot_i], each holding the lines dot(i) gives ("Key=value\r\n"...).
QByteArray trackText(int dotsCount, int sections, const std::function<QByteArray(int)> &dot,
                     const QByteArray &main = "Info=\r\n");

// A number as track files hold it: a decimal comma, `decimals` places.
QByteArray commaNumber(double value, int decimals = 6);
