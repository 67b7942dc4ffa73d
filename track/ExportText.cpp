/*
 * Escapes text for XML and JSON and writes point fields and times into buffers the caller
 * provides. Both escapers work byte by byte on the UTF-8 form, so multibyte characters pass
 * through whole, except U+FFFE and U+FFFF in XML.
 */
#include "ExportText.h"

namespace exporttext {

void appendXmlText(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        switch (c) {
        case '&': out.append("&amp;"); continue;
        case '<': out.append("&lt;"); continue;
        case '>': out.append("&gt;"); continue;
        case '"': out.append("&quot;"); continue;
        case '\'': out.append("&apos;"); continue;
        case '\r': out.append("&#13;"); continue;
        case '\n':
        // Tab and LF are allowed in XML character data and go out as they are.
        case '\t': out.append(char(c)); continue;
        default: break;
        }
        if (c < 0x20) {
            out.append("\xEF\xBF\xBD");
        } else if (c == 0xEF && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xBE) {
            out.append("\xEF\xBF\xBD");
            i += 2;
        } else {
            out.append(char(c));
        }
    }
}

void appendJsonString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    for (const char ch : utf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20) {
                const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(u, 6);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
}

void appendJsonStringOrNull(QByteArray &out, const QString &text)
{
    if (text.isEmpty())
        out.append("null");
    else
        appendJsonString(out, text);
}

char *putField(char *o, const TrackPoint &p, const TrackField &f)
{
    return o + formatTrackField(o, p, f, '.');
}

char *putJsonField(char *o, const TrackPoint &p, const TrackField &f)
{
    if (f.kind == TrackField::F64) {
        double v;
        // The field is copied out by its byte offset, so its alignment inside the point does not
        // matter.
        std::memcpy(&v, reinterpret_cast<const char *>(&p) + f.offset, sizeof v);
        if (!std::isfinite(v))
            return put(o, "null");
    }
    return putField(o, p, f);
}

QByteArray firstTime(std::span<const TrackPoint> points, bool dateOnly)
{
    for (const TrackPoint &p : points) {
        if (dateOnly ? hasDate(p) : hasTime(p)) {
            char buf[32];
            // A time takes 20 characters, well within buf.
            return QByteArray(buf, (dateOnly ? putDate(buf, p) : putTime(buf, p)) - buf);
        }
    }
    return {};
}

} // namespace exporttext
