#include "TrackExport.h"

#include "AtomicFile.h"
#include "TrackCsv.h"
#include "TrackFields.h"
#include "TrackFile.h"
#include "TrackFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace {

// ---- text -------------------------------------------------------------------

// UTF-8 text as XML character data: the five specials as references, CR as a
// reference (a parser would turn it into LF), and what XML 1.0 forbids
// (control characters, U+FFFE, U+FFFF) as U+FFFD.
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

// A JSON string, quotes included.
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

// ---- numbers and times into a point's buffer ----------------------------------

char *put(char *o, const char *s)
{
    const size_t n = std::strlen(s);
    std::memcpy(o, s, n);
    return o + n;
}

char *put(char *o, const QByteArray &s)
{
    std::memcpy(o, s.constData(), size_t(s.size()));
    return o + s.size();
}

// A degree value as a plain decimal (GPX wants xsd:decimal: no exponent), the
// shortest text that reads back as the same number. At most 32 characters for
// the range of a position.
char *putCoordinate(char *o, double v)
{
    if (std::fabs(v) < 1e-9)
        return put(o, "0");
    return std::to_chars(o, o + 48, v, std::chars_format::fixed).ptr;
}

char *putField(char *o, const TrackPoint &p, const TrackField &f)
{
    return o + formatTrackField(o, p, f, '.');
}

// A field as a JSON value: reals that are no number become null.
char *putJsonField(char *o, const TrackPoint &p, const TrackField &f)
{
    if (f.kind == TrackField::F64) {
        double v;
        std::memcpy(&v, reinterpret_cast<const char *>(&p) + f.offset, sizeof v);
        if (!std::isfinite(v))
            return put(o, "null");
    }
    return putField(o, p, f);
}

char *put2(char *o, int v)
{
    *o++ = char('0' + v / 10 % 10);
    *o++ = char('0' + v % 10);
    return o;
}

bool hasDate(const TrackPoint &p)
{
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (p.Month < 1 || p.Month > 12 || p.Day < 1 || p.Day > days[p.Month - 1])
        return false;
    const int year = 2000 + p.Year;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return p.Month != 2 || p.Day <= 28 || leap;
}

bool hasTime(const TrackPoint &p)
{
    return hasDate(p) && p.Hours < 24 && p.Minutes < 60 && p.Seconds < 60;
}

// 2014-10-21
char *putDate(char *o, const TrackPoint &p)
{
    o = std::to_chars(o, o + 4, 2000 + p.Year).ptr;
    *o++ = '-';
    o = put2(o, p.Month);
    *o++ = '-';
    return put2(o, p.Day);
}

// 2014-10-21T08:30:00Z: the instrument's clock is its receiver's, which keeps UTC.
char *putTime(char *o, const TrackPoint &p)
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

QByteArray firstTime(std::span<const TrackPoint> points, bool dateOnly)
{
    for (const TrackPoint &p : points) {
        if (dateOnly ? hasDate(p) : hasTime(p)) {
            char buf[32];
            return QByteArray(buf, (dateOnly ? putDate(buf, p) : putTime(buf, p)) - buf);
        }
    }
    return {};
}

// The generator frequency captions by fr_sel_flag, escaped for XML and JSON
// alike (they hold no specials). Number and unit are joined by a no-break
// space: GDAL takes "8 кГц" for the number 8 and the whole column for reals.
struct Captions {
    QByteArray text[5];
    Captions()
    {
        for (int i = 0; i < 5; ++i)
            text[i] = frequencyLabel(i).value_or(QString()).replace(QLatin1Char(' '), QChar(0x00A0)).toUtf8();
    }
    const QByteArray *of(const TrackPoint &p) const { return p.fr_sel_flag < 5 ? &text[p.fr_sel_flag] : nullptr; }
};

const Captions &captions()
{
    static const Captions c;
    return c;
}

const TrackField &field(const char *name)
{
    for (const TrackField &f : kTrackFields)
        if (std::strcmp(f.fieldName, name) == 0)
            return f;
    return kTrackFields[0];
}

// The readings handed on in GPX and KML, with their names there.
struct Reading {
    const char *name;
    const TrackField *field;
};
const std::array<Reading, 5> &readings()
{
    static const std::array<Reading, 5> r = {{{"depth_m", &field("Glub")},
                                              {"current_mA", &field("Tok")},
                                              {"e_field", &field("E_Pole")},
                                              {"h_field", &field("H_Pole")},
                                              {"battery", &field("Bat")}}};
    return r;
}

constexpr size_t kPointBuffer = 8192; // the largest point text is below 4 KiB

} // namespace

// ---- the track ------------------------------------------------------------------

ExportedTrack exportedTrack(std::span<const TrackPoint> points, const QString &trackPath, const QString &info)
{
    ExportedTrack t;
    t.points = points;
    if (!info.trimmed().isEmpty() && info != defaultTrackDescription())
        t.description = info;
    t.name = t.description.isEmpty() ? QFileInfo(trackPath).fileName() : t.description;
    return t;
}

bool hasPosition(const TrackPoint &p)
{
    if (p.Lat == 0 && p.Lng == 0)
        return false;
    return std::isfinite(p.Lat) && std::isfinite(p.Lng) && std::fabs(p.Lat) <= 90 && std::fabs(p.Lng) <= 180;
}

int pointsWithoutPosition(std::span<const TrackPoint> points)
{
    int n = 0;
    for (const TrackPoint &p : points)
        n += hasPosition(p) ? 0 : 1;
    return n;
}

// ---- writers ---------------------------------------------------------------------

QByteArray exportCsv(const ExportedTrack &track)
{
    return trackCsv(track.points);
}

QByteArray exportGpx(const ExportedTrack &track)
{
    QByteArray out;
    out.reserve(qsizetype(track.points.size()) * 320 + 1024);
    out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<gpx version=\"1.1\" creator=\"Travik\" xmlns=\"http://www.topografix.com/GPX/1/1\""
               " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
               " xmlns:travik=\"urn:travik:gpx-extensions:1\""
               " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\n"
               "<metadata><name>");
    appendXmlText(out, track.name);
    out.append("</name>");
    if (!track.description.isEmpty()) {
        out.append("<desc>");
        appendXmlText(out, track.description);
        out.append("</desc>");
    }
    const QByteArray start = firstTime(track.points, false);
    if (!start.isEmpty())
        out.append("<time>" + start + "</time>");
    out.append("</metadata>\n<trk><name>");
    appendXmlText(out, track.name);
    out.append("</name>");
    if (!track.description.isEmpty()) {
        out.append("<desc>");
        appendXmlText(out, track.description);
        out.append("</desc>");
    }
    out.append("<trkseg>\n");
    char buf[kPointBuffer];
    for (const TrackPoint &p : track.points) {
        if (!hasPosition(p))
            continue;
        char *o = put(buf, "<trkpt lat=\"");
        o = putCoordinate(o, p.Lat);
        o = put(o, "\" lon=\"");
        o = putCoordinate(o, p.Lng);
        o = put(o, "\">");
        if (hasTime(p)) {
            o = put(o, "<time>");
            o = putTime(o, p);
            o = put(o, "</time>");
        }
        o = put(o, "<extensions>");
        for (const Reading &r : readings()) {
            o = put(o, "<travik:");
            o = put(o, r.name);
            *o++ = '>';
            o = putField(o, p, *r.field);
            o = put(o, "</travik:");
            o = put(o, r.name);
            *o++ = '>';
        }
        if (const QByteArray *caption = captions().of(p)) {
            o = put(o, "<travik:frequency>");
            o = put(o, *caption);
            o = put(o, "</travik:frequency>");
        }
        o = put(o, "</extensions></trkpt>\n");
        out.append(buf, o - buf);
    }
    out.append("</trkseg></trk>\n</gpx>\n");
    return out;
}

QByteArray exportKml(const ExportedTrack &track)
{
    const size_t positioned = track.points.size() - size_t(pointsWithoutPosition(track.points));
    QByteArray out;
    out.reserve(qsizetype(track.points.size()) * 480 + 1024);
    out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document><name>");
    appendXmlText(out, track.name);
    out.append("</name>");
    if (!track.description.isEmpty()) {
        out.append("<description>");
        appendXmlText(out, track.description);
        out.append("</description>");
    }
    // the readings typed, so that a GIS reads numbers as numbers
    out.append("\n<Schema name=\"travik_point\" id=\"travik_point\">");
    for (const Reading &r : readings()) {
        out.append("<SimpleField name=\"");
        out.append(r.name);
        out.append(r.field->kind == TrackField::F64 ? "\" type=\"double\"/>" : "\" type=\"int\"/>");
    }
    out.append("<SimpleField name=\"frequency\" type=\"string\"/></Schema>");
    out.append("\n<Placemark><name>");
    appendXmlText(out, track.name);
    out.append("</name>");
    char buf[kPointBuffer];
    // A line needs two positions; with fewer the placemark has no geometry.
    if (positioned >= 2) {
        out.append("<LineString><tessellate>1</tessellate><coordinates>\n");
        for (const TrackPoint &p : track.points) {
            if (!hasPosition(p))
                continue;
            char *o = putCoordinate(buf, p.Lng);
            *o++ = ',';
            o = putCoordinate(o, p.Lat);
            *o++ = '\n';
            out.append(buf, o - buf);
        }
        out.append("</coordinates></LineString>");
    }
    out.append("</Placemark>\n<Folder><name>");
    appendXmlText(out, QStringLiteral(u"Точки"));
    out.append("</name>\n");
    for (size_t i = 0; i < track.points.size(); ++i) {
        const TrackPoint &p = track.points[i];
        if (!hasPosition(p))
            continue;
        char *o = put(buf, "<Placemark><name>"); // the point's number, as "Точка №" gives it
        o = std::to_chars(o, o + 16, i + 1).ptr;
        o = put(o, "</name>");
        if (hasTime(p)) {
            o = put(o, "<TimeStamp><when>");
            o = putTime(o, p);
            o = put(o, "</when></TimeStamp>");
        }
        o = put(o, "<ExtendedData><SchemaData schemaUrl=\"#travik_point\">");
        for (const Reading &r : readings()) {
            o = put(o, "<SimpleData name=\"");
            o = put(o, r.name);
            o = put(o, "\">");
            o = putField(o, p, *r.field);
            o = put(o, "</SimpleData>");
        }
        if (const QByteArray *caption = captions().of(p)) {
            o = put(o, "<SimpleData name=\"frequency\">");
            o = put(o, *caption);
            o = put(o, "</SimpleData>");
        }
        o = put(o, "</SchemaData></ExtendedData><Point><coordinates>");
        o = putCoordinate(o, p.Lng);
        *o++ = ',';
        o = putCoordinate(o, p.Lat);
        o = put(o, "</coordinates></Point></Placemark>\n");
        out.append(buf, o - buf);
    }
    out.append("</Folder>\n</Document>\n</kml>\n");
    return out;
}

QByteArray exportGeoJson(const ExportedTrack &track)
{
    const size_t positioned = track.points.size() - size_t(pointsWithoutPosition(track.points));
    QByteArray out;
    out.reserve(qsizetype(track.points.size()) * 900 + 1024);
    out.append("{\"type\":\"FeatureCollection\",\"features\":[\n"
               "{\"type\":\"Feature\",\"properties\":{\"name\":");
    appendJsonString(out, track.name);
    out.append(",\"description\":");
    appendJsonStringOrNull(out, track.description);
    out.append(",\"date\":");
    const QByteArray date = firstTime(track.points, true);
    if (date.isEmpty())
        out.append("null");
    else
        out.append('"' + date + '"');
    out.append("},\"geometry\":");
    char buf[kPointBuffer];
    // RFC 7946 wants two positions in a line; with fewer the feature has none.
    if (positioned >= 2) {
        out.append("{\"type\":\"LineString\",\"coordinates\":[");
        bool first = true;
        for (const TrackPoint &p : track.points) {
            if (!hasPosition(p))
                continue;
            char *o = buf;
            if (!first)
                *o++ = ',';
            first = false;
            *o++ = '[';
            o = putCoordinate(o, p.Lng);
            *o++ = ',';
            o = putCoordinate(o, p.Lat);
            *o++ = ']';
            out.append(buf, o - buf);
        }
        out.append("]}");
    } else {
        out.append("null");
    }
    out.append('}');
    for (size_t i = 0; i < track.points.size(); ++i) {
        const TrackPoint &p = track.points[i];
        if (!hasPosition(p))
            continue;
        // "point": its number as the window's readout "Точка №" gives it
        char *o = put(buf, ",\n{\"type\":\"Feature\",\"properties\":{\"point\":");
        o = std::to_chars(o, o + 16, i + 1).ptr;
        o = put(o, ",\"time\":");
        if (hasTime(p)) {
            *o++ = '"';
            o = putTime(o, p);
            *o++ = '"';
        } else {
            o = put(o, "null");
        }
        for (const TrackField &f : kTrackFields) {
            *o++ = ',';
            *o++ = '"';
            o = put(o, f.fieldName);
            *o++ = '"';
            *o++ = ':';
            o = putJsonField(o, p, f);
        }
        o = put(o, ",\"frequency\":");
        if (const QByteArray *caption = captions().of(p)) {
            *o++ = '"';
            o = put(o, *caption);
            *o++ = '"';
        } else {
            o = put(o, "null");
        }
        o = put(o, "},\"geometry\":{\"type\":\"Point\",\"coordinates\":[");
        o = putCoordinate(o, p.Lng);
        *o++ = ',';
        o = putCoordinate(o, p.Lat);
        o = put(o, "]}}");
        out.append(buf, o - buf);
    }
    out.append("\n]}\n");
    return out;
}

// ---- formats ---------------------------------------------------------------------

const TrackExportFormat *exportFormatByName(QStringView name)
{
    for (const TrackExportFormat &f : kTrackExportFormats)
        if (name.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

const TrackExportFormat *exportFormatOfPath(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    for (const TrackExportFormat &f : kTrackExportFormats)
        if (suffix.compare(QLatin1String(f.extension), Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

QString exportFilter(const TrackExportFormat &format)
{
    return QStringLiteral("%1 (*.%2)").arg(QLatin1String(format.caption), QLatin1String(format.extension));
}

// ---- where it goes --------------------------------------------------------------

namespace {

bool startsLikeTrackFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray head = f.read(64);
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    return head.trimmed().toLower().startsWith("[main]");
}

} // namespace

QString exportTargetRefusal(const QString &inputPath, const QString &outputPath)
{
    const QString shown = QDir::toNativeSeparators(outputPath);
    struct stat in, out;
    const QByteArray inName = QFile::encodeName(inputPath), outName = QFile::encodeName(outputPath);
    const bool same = ::stat(outName.constData(), &out) == 0 && ::stat(inName.constData(), &in) == 0 &&
                      in.st_dev == out.st_dev && in.st_ino == out.st_ino;
    if (same)
        return QStringLiteral(u"Экспорт не записан: %1 — это сама экспортируемая трасса. Выберите другое имя файла.")
            .arg(shown);
    if (QFileInfo(outputPath).suffix().compare(QLatin1String("trs"), Qt::CaseInsensitive) == 0 ||
        (QFileInfo(outputPath).isFile() && startsLikeTrackFile(outputPath)))
        return QStringLiteral(u"Экспорт не записан: %1 — файл трассы, экспорт не записывается поверх трасс. "
                              u"Выберите другое имя файла.")
            .arg(shown);
    return {};
}

QString pointsWithoutPositionMessage(int count)
{
    return QStringLiteral(u"Точек без координат (нет спутников), не записанных в файл: %1").arg(count);
}

bool exportTrackFile(const ExportedTrack &track, const TrackExportFormat &format, const QString &inputPath,
                     const QString &outputPath, QString *errorMessage, int *skipped)
{
    if (skipped)
        *skipped = format.geometry ? pointsWithoutPosition(track.points) : 0;
    const QString refusal = exportTargetRefusal(inputPath, outputPath);
    if (!refusal.isEmpty()) {
        if (errorMessage)
            *errorMessage = refusal;
        return false;
    }
    return writeFileAtomically(outputPath, format.write(track), errorMessage);
}
