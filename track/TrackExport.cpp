/*
 * Turns a track's points into CSV, GPX, KML or GeoJSON bytes and decides where an export may be
 * written. exportedTrack names the track, a TrackExportFormat row picks the writer, and
 * exportTrackFile checks the target with exportTargetRefusal before writing the bytes. The
 * geometry writers skip points that fail hasPosition. Each builds one point's text in a fixed
 * stack buffer through the put helpers and appends it whole. Captions and readings are built once
 * on first use and shared by the GPX, KML and GeoJSON writers.
 */
#include "TrackExport.h"

#include "AtomicFile.h"
#include "ExportText.h"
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

using namespace exporttext;

namespace {

// The generator frequency captions by fr_sel_flag, escaped for XML and JSON
// alike (they hold no specials). Number and unit are joined by a no-break
// space: GDAL takes "8 кГц" for the number 8 and the whole column for reals.
struct Captions {
    // There is one caption for each fr_sel_flag value from 0 to 4. A value frequencyLabel has no
    // label for gives an empty caption, which of() still returns.
    QByteArray text[5];
    Captions()
    {
        for (int i = 0; i < 5; ++i)
            text[i] = frequencyLabel(i).value_or(QString()).replace(QLatin1Char(' '), QChar(0x00A0)).toUtf8();
    }
    // A flag of 5 or more has no caption, so GPX and KML leave out the frequency element and
    // GeoJSON writes null.
    const QByteArray *of(const TrackPoint &p) const { return p.fr_sel_flag < 5 ? &text[p.fr_sel_flag] : nullptr; }
};

const Captions &captions()
{
    // Built on the first call and shared by every writer after that.
    static const Captions c;
    return c;
}

const TrackField &field(const char *name)
{
    // Looks a field up by its TrackPoint member name; a name not in the table gives the first
    // field.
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
    // The pointers go into kTrackFields, a constexpr array with static storage, so they stay valid
    // for the program's life.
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
    // A blank Info, or the default caption, means no description. Example: a track file a.trs
    // whose Info is "Описание файла" gives the name "a.trs" and an empty description.
    if (!info.trimmed().isEmpty() && info != defaultTrackDescription())
        t.description = info;
    t.name = t.description.isEmpty() ? QFileInfo(trackPath).fileName() : t.description;
    return t;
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

namespace {

// lng,lat as KML and GeoJSON have it
char *putLngLat(char *o, const TrackPoint &p)
{
    // Longitude comes first here, the reverse of the lat and lon attributes GPX uses.
    o = putCoordinate(o, p.Lng);
    *o++ = ',';
    return putCoordinate(o, p.Lat);
}

const char *const kGpxHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"Travik\" xmlns=\"http://www.topografix.com/GPX/1/1\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:travik=\"urn:travik:gpx-extensions:1\""
    " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\n";

// <name>…</name><desc>…</desc>, the desc only with a description
void appendGpxNames(QByteArray &out, const ExportedTrack &track)
{
    out.append("<name>");
    appendXmlText(out, track.name);
    out.append("</name>");
    if (!track.description.isEmpty()) {
        out.append("<desc>");
        appendXmlText(out, track.description);
        out.append("</desc>");
    }
}

char *putGpxPoint(char *o, const TrackPoint &p)
{
    // The position goes into the attributes. The time element is written only when hasTime says
    // the point has one.
    o = put(o, "<trkpt lat=\"");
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
    // Each reading becomes an element under the namespace prefix declared in kGpxHeader, named as
    // in readings().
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
    return put(o, "</extensions></trkpt>\n");
}

// The KML document's head: its names and the readings typed, so that a GIS
// reads numbers as numbers.
void appendKmlHead(QByteArray &out, const ExportedTrack &track)
{
    out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document><name>");
    appendXmlText(out, track.name);
    out.append("</name>");
    if (!track.description.isEmpty()) {
        out.append("<description>");
        appendXmlText(out, track.description);
        out.append("</description>");
    }
    out.append("\n<Schema name=\"travik_point\" id=\"travik_point\">");
    for (const Reading &r : readings()) {
        out.append("<SimpleField name=\"");
        out.append(r.name);
        // Glub and Tok are F64 and typed double; E_Pole, H_Pole and Bat are I32 and typed int.
        out.append(r.field->kind == TrackField::F64 ? "\" type=\"double\"/>" : "\" type=\"int\"/>");
    }
    out.append("<SimpleField name=\"frequency\" type=\"string\"/></Schema>\n");
}

// number: the point's number in the track, as the window's readout "Точка №" gives it
char *putKmlPoint(char *o, const TrackPoint &p, size_t number)
{
    o = put(o, "<Placemark><name>");
    o = std::to_chars(o, o + 16, number).ptr;
    o = put(o, "</name>");
    if (hasTime(p)) {
        o = put(o, "<TimeStamp><when>");
        o = putTime(o, p);
        o = put(o, "</when></TimeStamp>");
    }
    // schemaUrl points at the Schema id that appendKmlHead wrote, which gives these SimpleData
    // their types.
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
    o = putLngLat(o, p);
    return put(o, "</coordinates></Point></Placemark>\n");
}

// The track's feature: its names and date, and its line when it has two positions
// (RFC 7946 wants two; with fewer the feature has no geometry).
void appendGeoJsonTrack(QByteArray &out, const ExportedTrack &track, size_t positioned)
{
    out.append("{\"type\":\"Feature\",\"properties\":{\"name\":");
    appendJsonString(out, track.name);
    out.append(",\"description\":");
    appendJsonStringOrNull(out, track.description);
    const QByteArray date = firstTime(track.points, true);
    out.append(",\"date\":");
    // A track with no time gives JSON null rather than an empty string.
    out.append(date.isEmpty() ? QByteArray("null") : '"' + date + '"');
    out.append("},\"geometry\":");
    // With fewer than two positioned points, the geometry is null and the feature closes here.
    if (positioned < 2) {
        out.append("null}");
        return;
    }
    out.append("{\"type\":\"LineString\",\"coordinates\":[");
    char buf[128];
    // first keeps the comma off the first pair written, which need not be track.points[0] because
    // points without a position are skipped.
    bool first = true;
    for (const TrackPoint &p : track.points) {
        if (!hasPosition(p))
            continue;
        char *o = buf;
        if (!first)
            *o++ = ',';
        first = false;
        *o++ = '[';
        o = putLngLat(o, p);
        *o++ = ']';
        out.append(buf, o - buf);
    }
    out.append("]}}");
}

// number: as in KML
char *putGeoJsonPoint(char *o, const TrackPoint &p, size_t number)
{
    // The leading comma always fits, because appendGeoJsonTrack has already written the array's
    // first feature.
    o = put(o, ",\n{\"type\":\"Feature\",\"properties\":{\"point\":");
    o = std::to_chars(o, o + 16, number).ptr;
    o = put(o, ",\"time\":");
    if (hasTime(p)) {
        *o++ = '"';
        o = putTime(o, p);
        *o++ = '"';
    } else {
        o = put(o, "null");
    }
    // Unlike GPX and KML, this writes all 45 fields as properties under their TrackPoint member
    // names.
    for (const TrackField &f : kTrackFields) {
        *o++ = ',';
        *o++ = '"';
        o = put(o, f.fieldName);
        o = put(o, "\":");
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
    o = putLngLat(o, p);
    return put(o, "]}}");
}

} // namespace

QByteArray exportGpx(const ExportedTrack &track)
{
    QByteArray out;
    // 320 bytes a point is an estimate to limit regrowth; a longer text only makes the array grow.
    out.reserve(qsizetype(track.points.size()) * 320 + 1024);
    out.append(kGpxHeader);
    out.append("<metadata>");
    appendGpxNames(out, track);
    const QByteArray start = firstTime(track.points, false);
    if (!start.isEmpty())
        out.append("<time>" + start + "</time>");
    out.append("</metadata>\n<trk>");
    appendGpxNames(out, track);
    out.append("<trkseg>\n");
    char buf[kPointBuffer];
    for (const TrackPoint &p : track.points)
        if (hasPosition(p))
            out.append(buf, putGpxPoint(buf, p) - buf);
    out.append("</trkseg></trk>\n</gpx>\n");
    return out;
}

QByteArray exportKml(const ExportedTrack &track)
{
    // positioned counts the points that pass hasPosition, the only ones the line and the
    // placemarks use.
    const size_t positioned = track.points.size() - size_t(pointsWithoutPosition(track.points));
    QByteArray out;
    out.reserve(qsizetype(track.points.size()) * 480 + 1024);
    appendKmlHead(out, track);
    out.append("<Placemark><name>");
    appendXmlText(out, track.name);
    out.append("</name>");
    char buf[kPointBuffer];
    // A line needs two positions; with fewer the placemark has no geometry.
    if (positioned >= 2) {
        out.append("<LineString><tessellate>1</tessellate><coordinates>\n");
        for (const TrackPoint &p : track.points) {
            if (!hasPosition(p))
                continue;
            char *o = putLngLat(buf, p);
            *o++ = '\n';
            out.append(buf, o - buf);
        }
        out.append("</coordinates></LineString>");
    }
    out.append("</Placemark>\n<Folder><name>");
    appendXmlText(out, QStringLiteral(u"Точки"));
    out.append("</name>\n");
    // The number is i + 1, and points without a position keep their place in the count. If point 2
    // has none, the placemarks read 1, 3, 4 and so on.
    for (size_t i = 0; i < track.points.size(); ++i)
        if (hasPosition(track.points[i]))
            out.append(buf, putKmlPoint(buf, track.points[i], i + 1) - buf);
    out.append("</Folder>\n</Document>\n</kml>\n");
    return out;
}

QByteArray exportGeoJson(const ExportedTrack &track)
{
    const size_t positioned = track.points.size() - size_t(pointsWithoutPosition(track.points));
    QByteArray out;
    // About 900 bytes a point, more than KML, since every field is written as a property.
    out.reserve(qsizetype(track.points.size()) * 900 + 1024);
    out.append("{\"type\":\"FeatureCollection\",\"features\":[\n");
    appendGeoJsonTrack(out, track, positioned);
    char buf[kPointBuffer];
    for (size_t i = 0; i < track.points.size(); ++i)
        if (hasPosition(track.points[i]))
            out.append(buf, putGeoJsonPoint(buf, track.points[i], i + 1) - buf);
    out.append("\n]}\n");
    return out;
}

// ---- formats ---------------------------------------------------------------------

const TrackExportFormat *exportFormatByName(QStringView name)
{
    // The first row whose name matches wins, so "GPX" and "gpx" both give the gpx row.
    for (const TrackExportFormat &f : kTrackExportFormats)
        if (name.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

const TrackExportFormat *exportFormatOfPath(const QString &path)
{
    // suffix() is the text after the last dot, so "a.trs.KML" gives the kml row and a name without
    // a dot gives nullptr.
    const QString suffix = QFileInfo(path).suffix();
    for (const TrackExportFormat &f : kTrackExportFormats)
        if (suffix.compare(QLatin1String(f.extension), Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

QString exportFilter(const TrackExportFormat &format)
{
    // For the CSV row this gives "CSV (*.csv)".
    return QStringLiteral("%1 (*.%2)").arg(QLatin1String(format.caption), QLatin1String(format.extension));
}

// ---- where it goes --------------------------------------------------------------

namespace {

bool startsLikeTrackFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened does not count as a track file.
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray head = f.read(64);
    // Only the first 64 bytes are read. Three leading marker bytes and surrounding whitespace are
    // dropped and case is folded, so "  [MAIN]" matches.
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
    // The same device and inode mean the same file, even through links or another spelling of the
    // path. If either stat fails, for example because the output does not exist yet, the paths
    // count as different.
    const bool same = ::stat(outName.constData(), &out) == 0 && ::stat(inName.constData(), &in) == 0 &&
                      in.st_dev == out.st_dev && in.st_ino == out.st_ino;
    if (same)
        return QStringLiteral(u"Экспорт не записан: %1 — это сама экспортируемая трасса. Выберите другое имя файла.")
            .arg(shown);
    // A .trs name is refused whatever it holds. Another name is refused only when a regular file
    // is already there and starts like a track file.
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
    // skipped is set before the target is checked, so it holds the count even when the export is
    // refused. CSV keeps every point and reports 0.
    if (skipped)
        *skipped = format.geometry ? pointsWithoutPosition(track.points) : 0;
    const QString refusal = exportTargetRefusal(inputPath, outputPath);
    if (!refusal.isEmpty()) {
        if (errorMessage)
            *errorMessage = refusal;
        return false;
    }
    // format.write builds the whole export in memory before writeFileAtomically gets it.
    return writeFileAtomically(outputPath, format.write(track), errorMessage);
}
