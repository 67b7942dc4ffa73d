/*
 * Builds the exact script texts sent to the map page. Strings go through quoted and numbers
 * through numfmt, and point calls are assembled in one stack buffer because a track produces very
 * many of them. Point references map to page names and back, icon addresses are built from a
 * folder, and a click value is taken from the page location's fragment.
 */
#include "MapScripts.h"

#include "MapPane.h"
#include "NumberFormat.h"
#include "ProgramFolder.h"

#include <QUrl>

#include <algorithm>
#include <charconv>
#include <string_view>

namespace mapscripts {

QString quoted(const QString &text)
{
    QString out;
    // The extra two are the surrounding quotes; escapes may still grow the text past this.
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        // U+2028 and U+2029 end a line inside a JavaScript string literal, just like \n and \r, so
        // they are escaped as well.
        case 0x2028: out += QLatin1String("\\u2028"); break;
        case 0x2029: out += QLatin1String("\\u2029"); break;
        default:
            // Any other control character becomes a two-digit hex escape; a tab (0x09), for
            // example, becomes \x09.
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString number(double v)
{
    return numfmt::formatRealForScript(v);
}

QString ya_setic(const QString &mainIcon, const QString &comparedIcon, const QString &markIcon)
{
    return QStringLiteral("ya_setic(") + quoted(mainIcon) + QLatin1Char(',') + quoted(comparedIcon) + QLatin1Char(',') +
           quoted(markIcon) + QLatin1Char(')');
}

namespace {

// `call`(i,"`namePrefix`i",lat,lng) written into one buffer: a long track
// makes a hundred thousand of them.
QString pointCall(std::string_view call, std::string_view namePrefix, int index, double lat, double lng)
{
    // The 64 fixed bytes cover the longest call name (13), the prefix (2), the index twice (at
    // most 11 each) and 7 punctuation characters, which comes to 44; the two reals are bounded by
    // kMaxRealChars.
    char buf[64 + 2 * numfmt::kMaxRealChars];
    char *p = buf;
    const auto put = [&p](std::string_view s) { p = std::copy(s.begin(), s.end(), p); };
    char digits[16];
    // The index is written once and reused twice; to_chars ignores the locale, and 16 bytes hold
    // any int, sign included.
    const std::string_view i(digits, std::size_t(std::to_chars(digits, digits + sizeof digits, index).ptr - digits));
    put(call);
    put("(");
    put(i);
    put(",\"");
    put(namePrefix);
    put(i);
    put("\",");
    p += numfmt::formatRealForScriptTo(p, lat);
    put(",");
    p += numfmt::formatRealForScriptTo(p, lng);
    put(")");
    return QString::fromLatin1(buf, qsizetype(p - buf));
}

} // namespace

QString ya_add_point(int index, double lat, double lng)
{
    return pointCall("ya_add_point", "", index, lat, lng);
}

QString ya_add_point1(int index, double lat, double lng)
{
    // For example, index 42 gives ya_add_point1(42,"1-42",lat,lng), while ya_add_point gives
    // ya_add_point(42,"42",lat,lng).
    return pointCall("ya_add_point1", "1-", index, lat, lng);
}

QString ya_mark(const QString &name, double lat, double lng)
{
    return QStringLiteral("ya_mark(") + quoted(name) + QLatin1Char(',') + number(lat) + QLatin1Char(',') + number(lng) +
           QLatin1Char(')');
}

QString pointName(PointRef point)
{
    // A main point 7 becomes "7"; compared point 7 becomes "1-7".
    return (point.slot == TrackSlot::Main ? QString() : QStringLiteral("1-")) + QString::number(point.index);
}

std::optional<PointRef> parsePointName(const QString &name)
{
    const bool compared = name.startsWith(QLatin1String("1-"));
    bool ok = false;
    // "1-7" gives Compared 7 and "7" gives Main 7. "1-" alone, "1-x" or "" fail toInt and give
    // nullopt.
    const int index = (compared ? name.mid(2) : name).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return PointRef{compared ? TrackSlot::Compared : TrackSlot::Main, index};
}

QString iconAddress(const QString &programFolder, const QString &file)
{
    QString folder = programFolder;
    // Backslashes become slashes and trailing separators are dropped, so "C:\prog\" gives
    // "C:/prog/media/dot_blue.png".
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder + QStringLiteral("/media/") + file;
}

void setDeliveredIcons(MapPane &map)
{
    // The folder passed in is already the delivered media root, and iconAddress still appends
    // "/media/" to it.
    const QString folder = deliveredRoot(QStringLiteral("media"));
    map.ya_setic(iconAddress(folder, QStringLiteral("dot_blue.png")), iconAddress(folder, QStringLiteral("dot_green.png")),
                 iconAddress(folder, QStringLiteral("dot_red.png")));
}

std::optional<QString> clickValue(const QString &location)
{
    const qsizetype hash = location.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return std::nullopt;
    // The fragment is percent-decoded before matching, so "#name%3D1-7" also yields "1-7".
    // "#name=" and "#zoom=3" yield none.
    const QString fragment = QUrl::fromPercentEncoding(location.mid(hash + 1).toUtf8());
    const QString key = QStringLiteral("name=");
    if (!fragment.startsWith(key) || fragment.size() == key.size())
        return std::nullopt;
    return fragment.mid(key.size());
}

} // namespace mapscripts
