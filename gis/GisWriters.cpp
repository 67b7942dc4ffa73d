/*
 * Writes a track through GDAL as a GeoPackage, as shapefiles or as a DXF drawing, each into a
 * given folder under a given base name. GeoPackage and shapefile share one field set:
 * createPointFields defines a layer's columns and returns their indexes, writePoints adds a
 * feature per positioned point, and writeLineLayer adds a single feature with the track's line and
 * summary. The DXF writer instead projects the positions into the UTM zone of the track's bounds
 * and draws the line, the points and a depth label for each. Each writer holds a
 * gdal::ErrorCapture so that GDAL's first failure becomes the reason in the message, and checks it
 * again after its dataset has closed.
 */
#include "GisWriters.h"

#include "ExportText.h"
#include "Gdal.h"
#include "PointValues.h"
#include "TrackFields.h"
#include "TrackFolders.h"

#include <QDir>
#include <QFile>

#include <cpl_conv.h>
#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <memory>
#include <vector>

using namespace exporttext;

namespace {

struct FeatureDeleter {
    void operator()(OGRFeature *f) const { OGRFeature::DestroyFeature(f); }
};
using Feature = std::unique_ptr<OGRFeature, FeatureDeleter>;

QByteArray path8(const QString &path)
{
    return QFile::encodeName(path);
}

bool fail(QString *errorMessage, const QString &text)
{
    if (errorMessage)
        *errorMessage = text;
    return false;
}

// UTF-8 text of at most `bytes` bytes, never cut inside a character (a dBASE
// text field holds 254 bytes).
QByteArray utf8Within(const QString &text, int bytes)
{
    // Example with a 254-byte limit: 253 ASCII characters and then "Ж" (two bytes) make 255. Byte
    // 254 is a continuation byte, so end steps back to 253, the lead byte, and the cut drops the
    // whole letter.
    QByteArray out = text.toUtf8();
    if (out.size() <= bytes)
        return out;
    qsizetype end = bytes;
    while (end > 0 && (uchar(out[end]) & 0xC0) == 0x80)
        --end;
    out.truncate(end);
    return out;
}

enum class Flavour { GeoPackage, Shapefile };

// Only shapefiles take the shortened name. The same function is used when a field is created and
// when it is looked up, so both agree.
const char *fieldName(const char *name, Flavour flavour)
{
    return flavour == Flavour::Shapefile ? shapefileFieldName(name) : name;
}

// The fields of a point, created on the layer; their indexes for writing.
struct PointFields {
    // Each index stays -1 until createPointFields reads it back from the layer; fields follows the
    // order of kTrackFields.
    int point = -1, chainage = -1, time = -1, frequency = -1;
    std::array<int, kTrackFields.size()> fields{};
};

bool createField(OGRLayer *layer, const char *name, OGRFieldType type, int width = 0, int precision = 0,
                 OGRFieldSubType subtype = OFSTNone)
{
    OGRFieldDefn defn(name, type);
    defn.SetSubType(subtype);
    defn.SetWidth(width);
    defn.SetPrecision(precision);
    return layer->CreateField(&defn) == OGRERR_NONE;
}

int fieldIndex(OGRLayer *layer, const char *name)
{
    return layer->GetLayerDefn()->GetFieldIndex(name);
}

// Widths matter to dBASE only: an 8-bit value, a 32-bit one with its sign,
// a real with 15 decimals; GeoPackage takes them as they are.
bool createPointFields(OGRLayer *layer, Flavour flavour, PointFields *out)
{
    // Fields are created first and their indexes read back afterwards by the same flavour-specific
    // names, since the driver assigns them.
    const bool shp = flavour == Flavour::Shapefile;
    bool ok = createField(layer, "point", OFTInteger, shp ? 6 : 0) &&
              createField(layer, "chainage_m", OFTReal, shp ? 24 : 0, shp ? 3 : 0) &&
              createField(layer, "time", shp ? OFTString : OFTDateTime, shp ? 20 : 0);
    for (const TrackField &f : kTrackFields) {
        const char *name = fieldName(f.fieldName, flavour);
        switch (f.kind) {
        case TrackField::U8:
            // A U8 value fits three digits and is tagged with the 16-bit integer subtype.
            ok = ok && createField(layer, name, OFTInteger, shp ? 3 : 0, 0, OFSTInt16);
            break;
        case TrackField::I32:
            ok = ok && createField(layer, name, OFTInteger, shp ? 11 : 0);
            break;
        case TrackField::F64:
            ok = ok && createField(layer, name, OFTReal, shp ? 24 : 0, shp ? 15 : 0);
            break;
        }
    }
    ok = ok && createField(layer, "frequency", OFTString, shp ? 16 : 0);
    // One failed field ends the layer: no index is read and the writer reports the failure.
    if (!ok)
        return false;
    out->point = fieldIndex(layer, "point");
    out->chainage = fieldIndex(layer, "chainage_m");
    out->time = fieldIndex(layer, "time");
    out->frequency = fieldIndex(layer, "frequency");
    for (size_t i = 0; i < kTrackFields.size(); ++i)
        out->fields[i] = fieldIndex(layer, fieldName(kTrackFields[i].fieldName, flavour));
    return true;
}

// A dBASE number is text of at most 24 characters: a real from 1e15 up would
// come back as another number, so it is refused rather than written wrong.
constexpr double kLargestDbaseReal = 1e15;

QString tooLargeForDbase(const TrackField &f, size_t index, double v)
{
    return QStringLiteral(u"Значение %1 точки %2 (%3) не помещается в поле dBASE; экспортируйте трассу в GeoPackage")
        .arg(QLatin1String(f.fieldName))
        .arg(index + 1)
        .arg(v, 0, 'g', 17);
}

// refusal (if given) says why a value could not be written as it is.
bool writePoints(OGRLayer *layer, const PointFields &fields, Flavour flavour, const LoadedTrack &track,
                 QString *refusal = nullptr)
{
    // One feature is reused for every point. Every field is either set or set null on each pass,
    // so nothing carries over from the previous point.
    Feature feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
    const std::span<const TrackPoint> points = track.points();
    for (size_t i = 0; i < points.size(); ++i) {
        const TrackPoint &p = points[i];
        if (!hasPosition(p))
            continue;
        // CreateFeature leaves the FID it assigned on the feature; resetting it lets the layer
        // give each point a fresh one.
        feature->SetFID(OGRNullFID);
        feature->SetField(fields.point, int(i + 1));
        feature->SetField(fields.chainage, track.chainageAt(int(i)));
        if (!hasTime(p)) {
            feature->SetFieldNull(fields.time);
        } else if (flavour == Flavour::Shapefile) {
            char buf[32];
            *putTime(buf, p) = '\0';
            feature->SetField(fields.time, buf);
        } else {
            // Year counts from 2000; the flag 100 marks the time as GMT.
            feature->SetField(fields.time, 2000 + p.Year, p.Month, p.Day, p.Hours, p.Minutes, float(p.Seconds), 100);
        }
        for (size_t k = 0; k < kTrackFields.size(); ++k) {
            const TrackField &f = kTrackFields[k];
            if (f.kind != TrackField::F64) {
                feature->SetField(fields.fields[k], pointvalues::integer(p, f));
            } else if (const double v = pointvalues::real(p, f); std::isfinite(v)) {
                // Example: a value of 2e15 in any real field of a shapefile stops the whole layer
                // before that point is written, and refusal names the field and the point's
                // number.
                if (flavour == Flavour::Shapefile && std::fabs(v) >= kLargestDbaseReal) {
                    if (refusal)
                        *refusal = tooLargeForDbase(f, i, v);
                    return false;
                }
                feature->SetField(fields.fields[k], v);
            } else {
                feature->SetFieldNull(fields.fields[k]); // no number: no value, not "nan"
            }
        }
        if (const char *caption = pointvalues::frequency(p))
            feature->SetField(fields.frequency, caption);
        else
            feature->SetFieldNull(fields.frequency);
        // SetGeometryDirectly takes ownership of the new point and frees the previous point's
        // geometry.
        feature->SetGeometryDirectly(new OGRPoint(p.Lng, p.Lat));
        if (layer->CreateFeature(feature.get()) != OGRERR_NONE)
            return false;
    }
    return true;
}

// The line through the positions; none with fewer than two.
std::unique_ptr<OGRLineString> trackLine(const LoadedTrack &track)
{
    auto line = std::make_unique<OGRLineString>();
    // The line is sized from the track's counts and filled with the positioned points in order;
    // for example, 5 points with 2 lacking a position give 3 vertices. FALSE skips zeroing, since
    // every vertex is set.
    const int positioned = track.count() - track.pointsWithoutPosition();
    if (positioned < 2)
        return nullptr;
    line->setNumPoints(positioned, FALSE);
    int k = 0;
    for (const TrackPoint &p : track.points())
        if (hasPosition(p))
            line->setPoint(k++, p.Lng, p.Lat);
    return line;
}

// Only a date is needed, for the line's date field, so a point without a time still counts.
const TrackPoint *firstDated(const LoadedTrack &track)
{
    for (const TrackPoint &p : track.points())
        if (hasDate(p))
            return &p;
    return nullptr;
}

bool writeLineLayer(OGRLayer *layer, Flavour flavour, const LoadedTrack &track, const ExportedTrack &names)
{
    const bool shp = flavour == Flavour::Shapefile;
    const char *description = fieldName("description", flavour);
    if (!createField(layer, "name", OFTString, shp ? 254 : 0) || !createField(layer, description, OFTString, shp ? 254 : 0) ||
        !createField(layer, "date", OFTDate) || !createField(layer, "length_m", OFTReal, shp ? 24 : 0, shp ? 3 : 0))
        return false;
    Feature feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
    // dBASE holds 254 bytes of text; GeoPackage all of it
    const int limit = shp ? 254 : std::numeric_limits<int>::max();
    feature->SetField(fieldIndex(layer, "name"), utf8Within(names.name, limit).constData());
    if (names.description.isEmpty())
        feature->SetFieldNull(fieldIndex(layer, description));
    else
        feature->SetField(fieldIndex(layer, description), utf8Within(names.description, limit).constData());
    // With no dated point, the date field stays unset.
    if (const TrackPoint *p = firstDated(track))
        feature->SetField(fieldIndex(layer, "date"), 2000 + p->Year, p->Month, p->Day);
    feature->SetField(fieldIndex(layer, "length_m"), track.length());
    // Fewer than two positions give no line, and the feature goes in with its fields only.
    if (auto line = trackLine(track))
        feature->SetGeometryDirectly(line.release());
    return layer->CreateFeature(feature.get()) == OGRERR_NONE;
}

GDALDriver *driver(const char *name)
{
    // A driver is found only once drivers are registered, and registerDrivers does that on its
    // first call only.
    gdal::registerDrivers();
    return GetGDALDriverManager()->GetDriverByName(name);
}

QString cannotWrite(const QString &what, const gdal::ErrorCapture &errors)
{
    return gdal::withReason(QStringLiteral(u"Не удалось записать %1").arg(QDir::toNativeSeparators(what)), errors);
}

} // namespace

const char *shapefileFieldName(const char *name)
{
    // A name missing from kShapefileFieldNames passes through unchanged.
    for (const ShortFieldName &n : kShapefileFieldNames)
        if (std::strcmp(n.name, name) == 0)
            return n.shapefile;
    return name;
}

QString UtmZone::name() const
{
    return QStringLiteral("WGS 84 / UTM zone %1%2").arg(zone).arg(north ? QLatin1Char('N') : QLatin1Char('S'));
}

UtmZone utmZoneAt(double lat, double lng)
{
    UtmZone z;
    // Zones are 6° wide, counted from 180° W. Example: longitude 37.6 gives floor(217.6 / 6) + 1 =
    // 37, and longitude 180 would give 61, which is clamped to 60. Latitude 0 counts as north.
    z.zone = std::clamp(int(std::floor((lng + 180.0) / 6.0)) + 1, 1, 60);
    z.north = lat >= 0;
    return z;
}

std::optional<UtmZone> utmZoneOf(const LoadedTrack &track)
{
    // No bounds means no positioned point; otherwise the zone is the one at the centre of the
    // bounds.
    if (!track.bounds())
        return std::nullopt;
    const GeoBounds &b = *track.bounds();
    return utmZoneAt((b.south + b.north) / 2, (b.west + b.east) / 2);
}

bool writeGeoPackage(const LoadedTrack &track, const ExportedTrack &names, const QString &folder,
                     const QString &baseName, QString *errorMessage)
{
    // The capture is made before any GDAL call, so it sees every error below, including those
    // raised on closing.
    gdal::ErrorCapture errors;
    const QString path = QDir(folder).filePath(baseName + QStringLiteral(".gpkg"));
    GDALDriver *gpkg = driver("GPKG");
    const auto wgs84 = gdal::spatialReference(4326);
    if (!gpkg || !wgs84)
        return fail(errorMessage, cannotWrite(path, errors));
    {
        // The dataset lives in this block so that it is closed, and its last writes done, before
        // the error check after the block.
        gdal::Dataset ds(gpkg->Create(path8(path).constData(), 0, 0, 0, GDT_Unknown, nullptr));
        if (!ds)
            return fail(errorMessage, cannotWrite(path, errors));
        // one transaction: a hundred thousand points in one commit, not one each
        if (ds->StartTransaction() != OGRERR_NONE)
            return fail(errorMessage, cannotWrite(path, errors));
        // Fixed column names for the id and the geometry, the same in both layers.
        const char *layerOptions[] = {"FID=fid", "GEOMETRY_NAME=geom", nullptr};
        OGRLayer *points = ds->CreateLayer("points", wgs84.get(), wkbPoint, const_cast<char **>(layerOptions));
        PointFields fields;
        if (!points || !createPointFields(points, Flavour::GeoPackage, &fields) ||
            !writePoints(points, fields, Flavour::GeoPackage, track))
            return fail(errorMessage, cannotWrite(path, errors));
        OGRLayer *line = ds->CreateLayer("line", wgs84.get(), wkbLineString, const_cast<char **>(layerOptions));
        // The commit covers both layers, so it comes only after the line layer is written.
        if (!line || !writeLineLayer(line, Flavour::GeoPackage, track, names) ||
            ds->CommitTransaction() != OGRERR_NONE)
            return fail(errorMessage, cannotWrite(path, errors));
    }
    // what went wrong only at closing (the last pages, the spatial index)
    if (!errors.lastError().isEmpty())
        return fail(errorMessage, cannotWrite(path, errors));
    return true;
}

bool writeShapefiles(const LoadedTrack &track, const ExportedTrack &names, const QString &folder,
                     const QString &baseName, QString *errorMessage)
{
    gdal::ErrorCapture errors;
    // This path names the points file in messages; the files themselves take the layers' names.
    const QString path = QDir(folder).filePath(baseName + QStringLiteral(".shp"));
    GDALDriver *shp = driver("ESRI Shapefile");
    const auto wgs84 = gdal::spatialReference(4326);
    if (!shp || !wgs84)
        return fail(errorMessage, cannotWrite(path, errors));
    {
        // a folder as the dataset: one shapefile per layer, named by the layer
        gdal::Dataset ds(shp->Create(path8(folder).constData(), 0, 0, 0, GDT_Unknown, nullptr));
        if (!ds)
            return fail(errorMessage, cannotWrite(path, errors));
        // ENCODING=UTF-8 also writes the .cpg that tells readers so
        const char *layerOptions[] = {"ENCODING=UTF-8", nullptr};
        // The points layer takes the base name, so GDAL writes baseName.shp and its companions;
        // the line layer below becomes baseName_line.
        OGRLayer *points = ds->CreateLayer(baseName.toUtf8().constData(), wgs84.get(), wkbPoint,
                                           const_cast<char **>(layerOptions));
        PointFields fields;
        QString refusal;
        // A value dBASE cannot hold is reported in its own words, because that stop comes with no
        // GDAL error.
        if (!points || !createPointFields(points, Flavour::Shapefile, &fields) ||
            !writePoints(points, fields, Flavour::Shapefile, track, &refusal))
            return fail(errorMessage, refusal.isEmpty() ? cannotWrite(path, errors)
                                                        : QStringLiteral(u"Не удалось записать %1: %2")
                                                              .arg(QDir::toNativeSeparators(path), refusal));
        OGRLayer *line = ds->CreateLayer((baseName + QStringLiteral("_line")).toUtf8().constData(), wgs84.get(),
                                         wkbLineString, const_cast<char **>(layerOptions));
        if (!line || !writeLineLayer(line, Flavour::Shapefile, track, names))
            return fail(errorMessage, cannotWrite(path, errors));
    }
    // A failure seen only when the dataset closed still fails the export.
    if (!errors.lastError().isEmpty())
        return fail(errorMessage, cannotWrite(path, errors));
    return true;
}

namespace {

// GDAL's header template with the drawing's units set to metres ($INSUNITS 6,
// $MEASUREMENT 1 metric), so that CAD takes the coordinates for metres; empty
// when GDAL's template is not found (its own default is used).
QString metricHeader(const QString &folder)
{
    // CPLFindFile searches GDAL's data folders for the template. It is used only when found,
    // readable and no larger than 1 MiB.
    const char *found = CPLFindFile("GDAL", "header.dxf");
    if (!found)
        return {};
    QFile in(QFile::decodeName(found));
    if (!in.open(QIODevice::ReadOnly) || in.size() > (1 << 20))
        return {};
    QList<QByteArray> lines = in.readAll().split('\n');
    const auto setAfter = [&](const char *variable, const char *value) {
        // In DXF a value follows its variable name after a group-code line, so it sits two lines
        // down. Every occurrence is changed, and a trailing \r is kept so that CRLF files stay
        // consistent.
        for (qsizetype i = 0; i + 2 < lines.size(); ++i)
            if (lines[i].trimmed() == variable) {
                const bool cr = lines[i + 2].endsWith('\r');
                lines[i + 2] = QByteArray(value) + (cr ? "\r" : "");
            }
    };
    setAfter("$INSUNITS", "     6");
    setAfter("$MEASUREMENT", "     1");
    // The edited header goes into the target folder under a hidden name, and writeDxf removes it
    // once its dataset has closed.
    const QString path = QDir(folder).filePath(QStringLiteral(".header.dxf"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(lines.join('\n')) < 0)
        return {};
    return path;
}

// A DXF comment (group 999) before everything: CAD programs skip it on
// reading, a person opening the file sees which grid the numbers are in.
bool prependComment(const QString &path, const QString &comment)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    // The whole file is read into memory. Writing head plus body from offset 0 overwrites all of
    // the old content, since the new content is longer, so no truncation is needed.
    const QByteArray body = f.readAll();
    // Line endings follow the file: CRLF when any appears, LF otherwise.
    const QByteArray eol = body.contains("\r\n") ? "\r\n" : "\n";
    const QByteArray head = "999" + eol + comment.toUtf8() + eol;
    return f.seek(0) && f.write(head + body) == head.size() + body.size() && f.flush();
}

} // namespace

bool writeDxf(const LoadedTrack &track, const ExportedTrack &, const QString &folder, const QString &baseName,
              QString *errorMessage)
{
    gdal::ErrorCapture errors;
    const QString path = QDir(folder).filePath(baseName + QStringLiteral(".dxf"));
    const std::optional<UtmZone> zone = utmZoneOf(track);
    if (!zone)
        return fail(errorMessage, QStringLiteral(u"Не удалось записать %1: в трассе нет точек с координатами, "
                                                 u"зону UTM для чертежа выбрать не по чему")
                                      .arg(QDir::toNativeSeparators(path)));
    GDALDriver *dxf = driver("DXF");
    const auto wgs84 = gdal::spatialReference(4326);
    const auto utm = gdal::spatialReference(zone->epsg());
    // The transformation goes from WGS 84, longitude first, to the zone's projected grid; when
    // either reference is missing there is no transformation, and the export fails.
    std::unique_ptr<OGRCoordinateTransformation> toUtm(
        wgs84 && utm ? OGRCreateCoordinateTransformation(wgs84.get(), utm.get()) : nullptr);
    if (!dxf || !toUtm)
        return fail(errorMessage, cannotWrite(path, errors));

    // the positions in the zone's metres, in the order of the track
    std::vector<double> x, y;
    // number keeps each kept point's index in the track, so its depth can be found after the
    // transform.
    std::vector<int> number;
    for (int i = 0; i < track.count(); ++i) {
        const TrackPoint &p = track.point(i);
        if (!hasPosition(p))
            continue;
        x.push_back(p.Lng);
        y.push_back(p.Lat);
        number.push_back(i);
    }
    // Transform rewrites x and y in place: degrees in, metres out.
    if (!toUtm->Transform(int(x.size()), x.data(), y.data()))
        return fail(errorMessage, cannotWrite(path, errors));

    const QString header = metricHeader(folder);
    {
        const QByteArray headerOption = "HEADER=" + path8(header);
        // Without a header, the list starts with its terminating null, which means no options.
        const char *options[] = {header.isEmpty() ? nullptr : headerOption.constData(), nullptr};
        gdal::Dataset ds(dxf->Create(path8(path).constData(), 0, 0, 0, GDT_Unknown, const_cast<char **>(options)));
        if (!ds)
            return fail(errorMessage, cannotWrite(path, errors));
        OGRLayer *layer = ds->CreateLayer("entities", utm.get(), wkbUnknown, nullptr);
        if (!layer)
            return fail(errorMessage, cannotWrite(path, errors));
        // Layer is the DXF driver's field naming the drawing layer an entity goes to: TRACK,
        // POINTS or DEPTH here.
        const int layerField = fieldIndex(layer, "Layer");
        Feature feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
        // The feature is reused. An empty style clears the label left by the previous DEPTH
        // entity, and the FID is reset so each entity gets its own.
        const auto write = [&](const char *dxfLayer, OGRGeometry *geometry, const QByteArray &style) {
            feature->SetFID(OGRNullFID);
            feature->SetField(layerField, dxfLayer);
            feature->SetStyleString(style.isEmpty() ? nullptr : style.constData());
            feature->SetGeometryDirectly(geometry);
            return layer->CreateFeature(feature.get()) == OGRERR_NONE;
        };
        // A line needs two positions; with only one, just the point and its label are drawn.
        if (x.size() >= 2) {
            auto *line = new OGRLineString;
            line->setPoints(int(x.size()), x.data(), y.data());
            if (!write("TRACK", line, {}))
                return fail(errorMessage, cannotWrite(path, errors));
        }
        // The depth field is found by its name "Glub" in kTrackFields.
        const TrackField &depth = kTrackFields[size_t(trackFieldIndex("Glub"))];
        for (size_t k = 0; k < x.size(); ++k) {
            if (!write("POINTS", new OGRPoint(x[k], y[k]), {}))
                return fail(errorMessage, cannotWrite(path, errors));
            // the depth beside its point, 0.5 m high: readable at a street's scale
            char text[kMaxFieldChars];
            // formatTrackField writes with '.' as the decimal separator, and its returned length
            // bounds the label.
            const QByteArray label(text, qsizetype(formatTrackField(text, track.point(number[k]), depth, '.')));
            // Each point is drawn twice at the same place: as a POINTS entity and as a DEPTH
            // entity with a LABEL style 0.5 ground units high, offset 0.3 on both axes. In the UTM
            // grid those units are metres.
            if (!write("DEPTH", new OGRPoint(x[k], y[k]),
                       "LABEL(f:\"Arial\",t:\"" + label + "\",s:0.5g,dx:0.3g,dy:0.3g)"))
                return fail(errorMessage, cannotWrite(path, errors));
        }
    }
    // Removed only after the dataset has closed.
    if (!header.isEmpty())
        QFile::remove(header);
    if (!errors.lastError().isEmpty())
        return fail(errorMessage, cannotWrite(path, errors));
    // The comment is added last, once GDAL is done with the file, giving the zone's name and EPSG
    // code.
    if (!prependComment(path, QStringLiteral("%1 (EPSG:%2), metres").arg(zone->name()).arg(zone->epsg())))
        return fail(errorMessage, QStringLiteral("Unable to write to %1").arg(path));
    return true;
}
