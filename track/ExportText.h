#pragma once

#include "TrackFields.h"
#include "TrackPoint.h"

#include <QByteArray>
#include <QString>

#include <charconv>
#include <cmath>
#include <cstring>
#include <span>

// The pieces the export formats are made of: text escaped for XML and JSON,
// and numbers and times written straight into a point's buffer (each returns
// the end of what it wrote).
namespace exporttext {

// UTF-8 text as XML character data: the five specials as references, CR as a
// reference (a parser would turn it into LF), and what XML 1.0 forbids
// (control characters, U+FFFE, U+FFFF) as U+FFFD.
void appendXmlText(QByteArray &out, const QString &text);
// A JSON string, quotes included; empty text as null.
void appendJsonString(QByteArray &out, const QString &text);
void appendJsonStringOrNull(QByteArray &out, const QString &text);

inline char *put(char *o, const char *s)
{
    const size_t n = std::strlen(s);
    std::memcpy(o, s, n);
    return o + n;
}

inline char *put(char *o, const QByteArray &s)
{
    std::memcpy(o, s.constData(), size_t(s.size()));
    return o + s.size();
}

// A degree value as a plain decimal (GPX wants xsd:decimal: no exponent), the
// shortest text that reads back as the same number. At most 32 characters for
// the range of a position.
inline char *putCoordinate(char *o, double v)
{
    if (std::fabs(v) < 1e-9)
        return put(o, "0");
    return std::to_chars(o, o + 48, v, std::chars_format::fixed).ptr;
}

inline char *put2(char *o, int v)
{
    *o++ = char('0' + v / 10 % 10);
    *o++ = char('0' + v % 10);
    return o;
}

inline bool hasDate(const TrackPoint &p)
{
    static constexpr int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (p.Month < 1 || p.Month > 12 || p.Day < 1 || p.Day > days[p.Month - 1])
        return false;
    const int year = 2000 + p.Year;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return p.Month != 2 || p.Day <= 28 || leap;
}

inline bool hasTime(const TrackPoint &p)
{
    return hasDate(p) && p.Hours < 24 && p.Minutes < 60 && p.Seconds < 60;
}

// 2014-10-21
inline char *putDate(char *o, const TrackPoint &p)
{
    o = std::to_chars(o, o + 4, 2000 + p.Year).ptr;
    *o++ = '-';
    o = put2(o, p.Month);
    *o++ = '-';
    return put2(o, p.Day);
}

// 2014-10-21T08:30:00Z: the instrument's clock is its receiver's, which keeps UTC.
inline char *putTime(char *o, const TrackPoint &p)
{
    o = putDate(o, p);
    *o++ = 'T';
    o = put2(o, p.Hours);
    *o++ = ':';
    o = put2(o, p.Minutes);
    *o++ = ':';
    o = put2(o, p.Seconds);
    *o++ = 'Z';
    return o;
}

// A field as CSV has it; as a JSON value, reals that are no number as null.
char *putField(char *o, const TrackPoint &p, const TrackField &f);
char *putJsonField(char *o, const TrackPoint &p, const TrackField &f);

// The first valid time (2014-10-21T08:30:00Z) or date of the points; empty for none.
QByteArray firstTime(std::span<const TrackPoint> points, bool dateOnly);

} // namespace exporttext
