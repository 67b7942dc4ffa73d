// Export of tracks as CSV, GPX, KML and GeoJSON, checked with the real readers
// (ogrinfo, gpsbabel, xmllint), and the command line's export.
#include "Cp1251.h"
#include "NumberFormat.h"
#include "RealReaders.h"
#include "TestFiles.h"
#include "TrackCsv.h"
#include "TrackExport.h"
#include "TrackFields.h"
#include "TrackFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <random>
#include <unistd.h>

namespace {

// The tests run the built command-line program as a separate process through readers::run, so they
// check its exit code, standard output and standard error rather than calling its code directly.
const QString kCli = QStringLiteral(TRAVIK_BIN_DIR "/travik-cli");

// The CSV as the command line wrote it before the export table: field by field.
QByteArray csvAsBefore(std::span<const TrackPoint> points)
{
    // Builds the reference CSV by hand: one header row of every field name joined by commas, then
    // one row per point. Comparing an export against it pins the output byte for byte.
    QByteArray out;
    for (const TrackField &f : kTrackFields) {
        // Comparing addresses finds the first field of the table, so no comma goes before it; this
        // works because the loop binds each field by reference into kTrackFields.
        if (&f != &kTrackFields.front())
            out.append(',');
        out.append(f.fieldName);
    }
    out.append('\n');
    for (const TrackPoint &p : points) {
        for (const TrackField &f : kTrackFields) {
            if (&f != &kTrackFields.front())
                out.append(',');
            // The '.' is passed explicitly while init() sets the global separator to ','. So when
            // exportCsv matches this reference, the CSV export does not follow the global
            // separator.
            appendTrackField(out, p, f, '.');
        }
        out.append('\n');
    }
    return out;
}

// n points along a line, with a position unless listed in `noFix`.
std::vector<TrackPoint> line(int n, std::initializer_list<int> noFix = {})
{
    // Points are one second apart from 08:30:00 on day 21, month 10, year 14, and minutes roll
    // every 60 points (i=61 gives 08:31:01). For i=2, Glub is 1.27, Tok 152.5, E_Pole 302 and
    // H_Pole 11998, which are the readings the reader checks expect at the first fixed point.
    std::vector<TrackPoint> pts(size_t(n), TrackPoint{});
    for (int i = 0; i < n; ++i) {
        TrackPoint &p = pts[size_t(i)];
        p.Hours = 8; p.Minutes = 30 + i / 60; p.Seconds = uint8_t(i % 60);
        p.Day = 21; p.Month = 10; p.Year = 14;
        p.Lat = 53.905266 + i * 0.00001;
        p.Lng = 27.553541 + i * 0.00002;
        p.Glub = 1.25 + i / 100.0; p.Tok = 150.5 + i; p.E_Pole = 300 + i; p.H_Pole = 12000 - i; p.Bat = 3700;
        p.fr_sel_flag = 0; // "0,5 кГц": a caption with a comma
    }
    // Zeroing both coordinates is how these tests mark a point without a fix; hasPosition treats
    // such points as having no position.
    for (int i : noFix)
        pts[size_t(i)].Lat = pts[size_t(i)].Lng = 0;
    return pts;
}

// A track file of the points, with `info` as its description.
QString trackFile(const QTemporaryDir &dir, const char *name, const std::vector<TrackPoint> &pts, const QString &info)
{
    // Returns an empty path on any write failure, so callers can check with isEmpty. A null `info`
    // skips the description, while an empty but non-null one is still written.
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!writeTrackFile(path, pts) || (!info.isNull() && !writeTrackDescription(path, info)))
        return {};
    return path;
}

// Keeps only the points with a position, in their original order. These are the points the
// geometry formats are expected to contain.
std::vector<TrackPoint> positioned(const std::vector<TrackPoint> &pts)
{
    std::vector<TrackPoint> out;
    for (const TrackPoint &p : pts)
        if (hasPosition(p))
            out.push_back(p);
    return out;
}

// Uses an absolute tolerance of 1e-9, enough for coordinates read back from ogrinfo's text output.
bool near(double a, double b)
{
    return std::fabs(a - b) < 1e-9;
}

} // namespace

class TestExport : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function, so each test starts with ',' as the decimal separator
    // whatever an earlier test changed.
    void init() { numfmt::setDecimalSeparator(','); }
    void initTestCase();

    void formatTable();
    void csvAsBeforeTheTable();
    void cliFollowsFormatThenExtension();
    void realReadersOpenEveryFormat();
    void specialsStayValid();
    void emptyTrack();
    void noPointHasAPosition();
    void timesAndNumbers();
    void neverOverTheInput();
    void writeFailureIsTold();
};

// Stops the whole run up front if any of the three readers is missing from PATH, instead of
// letting each test fail on its own.
void TestExport::initTestCase()
{
    for (const char *tool : {"ogrinfo", "gpsbabel", "xmllint"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 "run scripts/install-deps.sh: gdal-bin, gpsbabel and libxml2-utils are missing");
}

// Lookup by name ignores case ("GPX" finds gpx), and an unknown name gives null. Lookup by path
// uses only the last component's extension, ignoring case, so a dot in a directory name does not
// count. An empty path gives null.
void TestExport::formatTable()
{
    QCOMPARE(QByteArray(kTrackExportFormats[0].name), QByteArray("csv"));
    QCOMPARE(exportFormatByName(u"GPX")->extension, "gpx");
    QVERIFY(exportFormatByName(u"geojson")->write == &exportGeoJson);
    QVERIFY(!exportFormatByName(u"json"));
    QCOMPARE(exportFormatOfPath(QStringLiteral("/a/b.c/track.KML"))->name, "kml");
    QVERIFY(!exportFormatOfPath(QStringLiteral("/a/b.kml/track")));
    QVERIFY(!exportFormatOfPath(QString()));
    QCOMPARE(exportFilter(*exportFormatByName(u"gpx")), QStringLiteral("GPX 1.1 (*.gpx)"));
    QVERIFY(!kTrackExportFormats[0].geometry);
}

void TestExport::csvAsBeforeTheTable()
{
    // every field at its widest and oddest: the CSV stays byte for byte
    std::mt19937 rng(7);
    // Each point is filled with random bytes from a fixed seed, so every run gets the same data.
    // Then every F64 field is overwritten with either an edge value from the list or a random
    // 32-bit integer scaled by 2 to a power in [-40, 39].
    std::vector<TrackPoint> pts(300);
    const double reals[] = {0, -0.0, 5e-5, 1e-300, 1e15, 123456789012345678.0, -53.9052750000001, 0.1, 2.35, 1e308};
    for (TrackPoint &p : pts) {
        unsigned char *bytes = reinterpret_cast<unsigned char *>(&p);
        for (size_t i = 0; i < sizeof p; ++i)
            bytes[i] = static_cast<unsigned char>(rng());
        for (const TrackField &f : kTrackFields)
            if (f.kind == TrackField::F64) {
                const double v = rng() % 2 ? reals[rng() % std::size(reals)] : std::ldexp(double(rng()), int(rng() % 80) - 40);
                // The double goes in by memcpy at the field's offset inside the raw point bytes.
                std::memcpy(bytes + f.offset, &v, sizeof v);
            }
    }
    const ExportedTrack track = exportedTrack(pts, QStringLiteral("a.trs"), QString());
    QCOMPARE(exportCsv(track), csvAsBefore(pts));
    // trackCsv and the export table's CSV writer must both produce the same bytes as the
    // reference.
    QCOMPARE(trackCsv(pts), csvAsBefore(pts));

    // the command line: to standard output, to FILE, by name, by extension, unknown extension
    QTemporaryDir dir;
    const QString path = QStringLiteral(TRAVIK_FIXTURES "/two_points_comma.trs");
    // The expected output is built from the points the reader actually loads, so the command
    // line's output is compared against the same point set.
    TrackFileReader reader(path);
    const TrackPoints points = reader.takePoints();
    const QByteArray expected = csvAsBefore(std::span<const TrackPoint>(points.data(), points.size()));
    // Without -o the export goes to standard output, in CSV by default, and nothing is written to
    // standard error.
    const readers::Run r = readers::run(kCli, {QStringLiteral("export"), path});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, expected);
    QVERIFY(r.err.isEmpty());
    // The three cases: a .csv target; a .txt target, where an unknown extension still gives CSV;
    // and --format csv, which wins over a .gpx extension. In each, the last argument is the output
    // path that gets read back.
    const QList<QStringList> ways = {{QStringLiteral("-o"), dir.filePath(QStringLiteral("a.csv"))},
                                     {QStringLiteral("-o"), dir.filePath(QStringLiteral("b.txt"))},
                                     {QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("-o"),
                                      dir.filePath(QStringLiteral("c.gpx"))}};
    for (const QStringList &way : ways) {
        QCOMPARE(readers::run(kCli, QStringList{QStringLiteral("export"), path} + way).exitCode, 0);
        QCOMPARE(readAll(way.last()), expected);
    }
}

void TestExport::cliFollowsFormatThenExtension()
{
    QTemporaryDir dir;
    const QString path = trackFile(dir, "t.trs", line(3), QString());
    // Every call exports the same three-point track. The extra arguments alone choose the format
    // and the target.
    const auto exportTo = [&](const QStringList &args) {
        return readers::run(kCli, QStringList{QStringLiteral("export"), path} + args);
    };
    QVERIFY(exportTo({QStringLiteral("--format"), QStringLiteral("gpx")}).out.contains("<gpx version=\"1.1\""));
    // The --format=VALUE form is accepted, and format names match without regard to case.
    QVERIFY(exportTo({QStringLiteral("--format=KML")}).out.contains("<kml xmlns=\"http://www.opengis.net/kml/2.2\">"));
    QVERIFY(exportTo({QStringLiteral("--format"), QStringLiteral("geojson")}).out.startsWith("{\"type\":\"FeatureCollection\""));
    // --format over the extension
    const QString csvNamed = dir.filePath(QStringLiteral("x.csv"));
    // The file is named .csv, but the explicit GeoJSON format decides its content.
    QCOMPARE(exportTo({QStringLiteral("-o"), csvNamed, QStringLiteral("--format"), QStringLiteral("geojson")}).exitCode, 0);
    QVERIFY(readAll(csvNamed).startsWith("{\"type\":\"FeatureCollection\""));
    // the extension, whatever its case
    const QString upper = dir.filePath(QStringLiteral("X.GPX"));
    QCOMPARE(exportTo({QStringLiteral("-o"), upper}).exitCode, 0);
    QVERIFY(readAll(upper).contains("<gpx version=\"1.1\""));
    // wrong usage
    for (const QStringList &bad : {QStringList{QStringLiteral("--format"), QStringLiteral("dwg")},
                                   QStringList{QStringLiteral("--format")}, QStringList{QStringLiteral("-o")}}) {
        const readers::Run r = exportTo(bad);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.err.contains("usage:"));
    }
    QVERIFY(exportTo({QStringLiteral("--format"), QStringLiteral("dwg")}).err.startsWith(QStringLiteral(u"Неизвестный формат: dwg").toUtf8()));
}

void TestExport::realReadersOpenEveryFormat()
{
    // points without a fix first, inside and last: the geometry starts and ends elsewhere
    QTemporaryDir dir;
    // Points 0, 1, 17 and 39 have no fix, so the geometry must skip both ends and a gap in the
    // middle.
    const std::vector<TrackPoint> pts = line(40, {0, 1, 17, 39});
    const std::vector<TrackPoint> fixed = positioned(pts);
    const QString path = trackFile(dir, "21_10_14_08_30_00.trs", pts, u"Кабель 10 кВ <ТП-12> & \"опора 7\""_qs);
    QVERIFY(!path.isEmpty());
    // The loader drops the last point, so n is 39 and point 39 is never read. Among points 0..38,
    // points 0, 1 and 17 lack a fix, which gives 3. The first fixed point is index 2 and the last
    // is index 38.
    const int n = int(pts.size()) - 1; // the loader takes Dots_Count - 1
    const std::vector<TrackPoint> loaded(pts.begin(), pts.begin() + n);
    const std::vector<TrackPoint> loadedFixed = positioned(loaded);
    const int without = n - int(loadedFixed.size());
    QCOMPARE(without, 3);
    const TrackPoint &first = loadedFixed.front(), &last = loadedFixed.back();

    QMap<QString, QString> out;
    // Each format is chosen only by its output extension. The geometry formats report on standard
    // error how many points they left out, while CSV stays silent.
    for (const TrackExportFormat &f : kTrackExportFormats) {
        out[QLatin1String(f.name)] = dir.filePath(QStringLiteral("out.") + QLatin1String(f.extension));
        const readers::Run r = readers::run(kCli, {QStringLiteral("export"), path, QStringLiteral("-o"), out[QLatin1String(f.name)]});
        QCOMPARE(r.exitCode, 0);
        if (f.geometry)
            QCOMPARE(QString::fromUtf8(r.err).trimmed(), pointsWithoutPositionMessage(without));
        else
            QVERIFY(r.err.isEmpty()); // CSV keeps every point
    }

    // CSV: every point, positions through GDAL's column options
    const QStringList csvColumns{QStringLiteral("-oo"), QStringLiteral("X_POSSIBLE_NAMES=Lng"), QStringLiteral("-oo"),
                                 QStringLiteral("Y_POSSIBLE_NAMES=Lat")};
    // These open options tell GDAL's CSV driver which columns hold X and Y. All 39 rows come back,
    // the first at (0, 0) because point 0 has no fix.
    QCOMPARE(readers::ogrFeatureCount(out["csv"], QStringLiteral("out"), csvColumns), n);
    auto g = readers::ogrGeometries(readers::ogrFeatures(out["csv"], {}, csvColumns));
    QCOMPARE(int(g.size()), n);
    QVERIFY(near(g.front().second[0].first, 0) && near(g.front().second[0].second, 0)); // no fix, still there
    QVERIFY(near(g.back().second[0].first, loaded.back().Lng));

    // GPX: well-formed, one track, a point per fix with its time and readings
    QVERIFY(readers::wellFormedXml(out["gpx"]));
    // One track with 36 points (39 − 3). The ogr geometries give (x=Lng, y=Lat).
    QCOMPARE(readers::ogrFeatureCount(out["gpx"], QStringLiteral("tracks")), 1);
    QCOMPARE(readers::ogrFeatureCount(out["gpx"], QStringLiteral("track_points")), n - without);
    const QString gpxPoints = readers::ogrFeatures(out["gpx"], QStringLiteral("track_points"));
    g = readers::ogrGeometries(gpxPoints);
    QCOMPARE(int(g.size()), n - without);
    QVERIFY(near(g.front().second[0].first, first.Lng) && near(g.front().second[0].second, first.Lat));
    QVERIFY(near(g.back().second[0].first, last.Lng) && near(g.back().second[0].second, last.Lat));
    // Point 2 is the first with a fix, so its time is 08:30:02 and its readings are those of
    // line(40) at i=2.
    QVERIFY(gpxPoints.contains(QStringLiteral("time (DateTime) = 2014/10/21 08:30:02+00")));
    QVERIFY(gpxPoints.contains(QStringLiteral("travik_depth_m (Real) = 1.27")));
    QVERIFY(gpxPoints.contains(QStringLiteral("travik_current_mA (Real) = 152.5")));
    QVERIFY(gpxPoints.contains(QStringLiteral("travik_e_field (Integer) = 302")));
    QVERIFY(gpxPoints.contains(QStringLiteral("travik_h_field (Integer) = 11998")));
    QVERIFY(gpxPoints.contains(QStringLiteral("travik_battery (Integer) = 3700")));
    QVERIFY(gpxPoints.contains(u"travik_frequency (String) = 0,5\u00A0кГц"_qs));
    QCOMPARE(readers::xpath(out["gpx"], QStringLiteral("string(/*/*[local-name()='metadata']/*[local-name()='name'])")),
             u"Кабель 10 кВ <ТП-12> & \"опора 7\""_qs);
    // The metadata time is point 0's time, 08:30:00, even though point 0 has no fix.
    QCOMPARE(readers::xpath(out["gpx"], QStringLiteral("string(/*/*[local-name()='metadata']/*[local-name()='time'])")),
             QStringLiteral("2014-10-21T08:30:00Z")); // the recording's start, fix or not
    bool ok = false;
    // gpsbabel gives pairs as (lat, lng), the reverse of the ogr geometries, and is checked with a
    // looser 1e-6 tolerance.
    const readers::Coordinates babel = readers::gpsbabelTrackPoints(out["gpx"], &ok);
    QVERIFY(ok);
    QCOMPARE(int(babel.size()), n - without);
    QVERIFY(std::fabs(babel.front().first - first.Lat) < 1e-6 && std::fabs(babel.front().second - first.Lng) < 1e-6);
    QVERIFY(std::fabs(babel.back().first - last.Lat) < 1e-6 && std::fabs(babel.back().second - last.Lng) < 1e-6);

    // KML: well-formed, the line and a placemark per fix with typed readings
    QVERIFY(readers::wellFormedXml(out["kml"]));
    // The KML holds one line plus 36 placemarks: 37 geometries in all, with the line first and 36
    // vertices in it. g[1] is therefore the first placemark.
    QCOMPARE(readers::ogrFeatureCount(out["kml"], u"Точки"_qs), n - without);
    const QString kml = readers::ogrFeatures(out["kml"]);
    g = readers::ogrGeometries(kml);
    QCOMPARE(int(g.size()), 1 + n - without);
    QCOMPARE(g.front().first, QStringLiteral("LINESTRING"));
    QCOMPARE(int(g.front().second.size()), n - without);
    QVERIFY(near(g[1].second[0].first, first.Lng) && near(g[1].second[0].second, first.Lat));
    QVERIFY(near(g.back().second[0].first, last.Lng) && near(g.back().second[0].second, last.Lat));
    QVERIFY(kml.contains(QStringLiteral("depth_m (Real) = 1.27")));
    QVERIFY(kml.contains(QStringLiteral("e_field (Integer) = 302")));
    QVERIFY(kml.contains(QStringLiteral("timestamp (DateTime) = 2014/10/21 08:30:02+00")));
    // Placemark names count from 1, so index 2 is named 3.
    QVERIFY(kml.contains(QStringLiteral("Name (String) = 3\n"))); // the first point with a fix is the third

    // GeoJSON: the line and a point per fix with every field
    QCOMPARE(readers::ogrFeatureCount(out["geojson"], QStringLiteral("out")), 1 + n - without);
    const QString json = readers::ogrFeatures(out["geojson"]);
    g = readers::ogrGeometries(json);
    QCOMPARE(g.front().first, QStringLiteral("LINESTRING"));
    // The line's first vertex is the first fix and its last vertex the last fix, so the points
    // without a fix at either end are left out.
    QVERIFY(near(g.front().second.front().first, first.Lng) && near(g.front().second.back().second, last.Lat));
    QVERIFY(near(g[1].second[0].first, first.Lng) && near(g[1].second[0].second, first.Lat));
    QVERIFY(near(g.back().second[0].first, last.Lng) && near(g.back().second[0].second, last.Lat));
    // ogrinfo prints each property on a line indented by two spaces, as "  name (Type) = value",
    // so this checks that every track field appears as a property.
    for (const TrackField &f : kTrackFields)
        QVERIFY2(json.contains(QStringLiteral("  %1 (").arg(QLatin1String(f.fieldName))), f.fieldName);
    QVERIFY(json.contains(QStringLiteral("date (Date) = 2014/10/21")));
    QVERIFY(json.contains(QStringLiteral("point (Integer) = 3\n")));
    QVERIFY(json.contains(u"description (String) = Кабель 10 кВ <ТП-12> & \"опора 7\""_qs));
}

void TestExport::specialsStayValid()
{
    QTemporaryDir dir;
    // The description mixes markup characters, both kinds of quotes, newline, CR, tab, the control
    // character U+0001 and a CDATA terminator. Given text like this becomes the track name as it
    // stands.
    const QString description = u"<a href=\"x\">&amp; 'кавычки' «ёлки»\nвторая строка\r\tтаб \x01 конец]]>"_qs;
    const std::vector<TrackPoint> pts = line(3);
    const ExportedTrack track = exportedTrack(pts, QStringLiteral("/x/t.trs"), description);
    QCOMPARE(track.name, description);
    for (const TrackExportFormat &f : kTrackExportFormats) {
        if (!f.geometry)
            continue;
        const QString path = dir.filePath(QStringLiteral("s.") + QLatin1String(f.extension));
        QVERIFY(writeFile(path, f.write(track)));
        if (QByteArray(f.name) != "geojson")
            QVERIFY2(readers::wellFormedXml(path), f.name);
        // Layer names and counts differ per format: GPX track_points and KML "Точки" hold the 3
        // points, while GeoJSON layer "s" adds the line feature for 4.
        QVERIFY2(readers::ogrFeatureCount(path, QString(f.name) == u"gpx" ? QStringLiteral("track_points")
                                                : QString(f.name) == u"kml" ? u"Точки"_qs
                                                                            : QStringLiteral("s")) == (QString(f.name) == u"geojson" ? 4 : 3),
                 f.name);
    }
    // what the readers get back: the text, the forbidden control character replaced
    QString expected = description;
    // XML cannot carry U+0001, so the XML readers are expected to get U+FFFD in its place, with
    // the rest of the text unchanged.
    expected.replace(QChar(1), QChar(0xFFFD));
    QCOMPARE(readers::xpath(dir.filePath(QStringLiteral("s.gpx")),
                            QStringLiteral("string(/*/*[local-name()='metadata']/*[local-name()='desc'])")),
             expected);
    QCOMPARE(readers::xpath(dir.filePath(QStringLiteral("s.kml")),
                            QStringLiteral("string(/*/*[local-name()='Document']/*[local-name()='description'])")),
             expected);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(readAll(dir.filePath(QStringLiteral("s.geojson"))), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(doc["features"][0]["properties"]["description"].toString(), description); // JSON keeps even \x01
    QVERIFY(readers::ogrFeatures(dir.filePath(QStringLiteral("s.geojson"))).contains(u"«ёлки»"_qs));

    // without a description: the file's name, and no description
    const ExportedTrack plain = exportedTrack(pts, QStringLiteral("/x/21_10_14.trs"), defaultTrackDescription());
    QCOMPARE(plain.name, QStringLiteral("21_10_14.trs"));
    QVERIFY(plain.description.isEmpty());
    QVERIFY(exportGeoJson(plain).contains("\"name\":\"21_10_14.trs\",\"description\":null,"));
    QVERIFY(!exportGpx(plain).contains("<desc>"));
    // A description of only spaces also falls back to the file name.
    QCOMPARE(exportedTrack(pts, QStringLiteral("/x/a.trs"), QStringLiteral("  ")).name, QStringLiteral("a.trs"));
}

void TestExport::emptyTrack()
{
    QTemporaryDir dir;
    // An empty track still gives valid files: the CSV header alone, GPX and KML with no points,
    // and one GeoJSON feature for the track itself.
    const ExportedTrack none = exportedTrack({}, QStringLiteral("/x/e.trs"), QString());
    QCOMPARE(exportCsv(none).count('\n'), 1); // the header
    const QString gpx = dir.filePath(QStringLiteral("e.gpx")), kml = dir.filePath(QStringLiteral("e.kml")),
                  json = dir.filePath(QStringLiteral("e.geojson"));
    QVERIFY(writeFile(gpx, exportGpx(none)) && writeFile(kml, exportKml(none)) && writeFile(json, exportGeoJson(none)));
    QVERIFY(readers::wellFormedXml(gpx));
    QVERIFY(readers::wellFormedXml(kml));
    QCOMPARE(readers::ogrFeatureCount(gpx, QStringLiteral("track_points")), 0);
    QCOMPARE(readers::ogrFeatureCount(kml, u"Точки"_qs), 0);
    QCOMPARE(readers::ogrFeatureCount(json, QStringLiteral("e")), 1); // the track, without geometry
    bool ok = false;
    QVERIFY(readers::gpsbabelTrackPoints(gpx, &ok).empty());
    QVERIFY(ok);

    // the command line: an empty track is an error and writes nothing
    const QString path = dir.filePath(QStringLiteral("empty.trs"));
    // With Dots_Count=1 the loader takes no points. The command line then fails with exit code 1,
    // prints the empty-track message and creates no output file in any format.
    QVERIFY(writeFile(path, "[Main]\r\nDots_Count=1\r\n[Dot_0]\r\nGlub=1\r\n"));
    for (const TrackExportFormat &f : kTrackExportFormats) {
        const QString out = dir.filePath(QStringLiteral("empty-out.") + QLatin1String(f.extension));
        const readers::Run r = readers::run(kCli, {QStringLiteral("export"), path, QStringLiteral("-o"), out});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(QString::fromUtf8(r.err).trimmed(), u"Файл трассы пустой!!!"_qs);
        QVERIFY(!QFile::exists(out));
    }
}

void TestExport::noPointHasAPosition()
{
    QTemporaryDir dir;
    // All six points lack a fix, but the loader takes only five, so the message counts 5.
    const QString path = trackFile(dir, "nofix.trs", line(6, {0, 1, 2, 3, 4, 5}), QString());
    for (const char *format : {"gpx", "kml", "geojson"}) {
        const QString out = dir.filePath(QStringLiteral("nofix.") + QLatin1String(format));
        const readers::Run r = readers::run(kCli, {QStringLiteral("export"), path, QStringLiteral("-o"), out});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(QString::fromUtf8(r.err).trimmed(), pointsWithoutPositionMessage(5));
        // Either ogrinfo lists a layer, or the GeoJSON layer holds its single track feature.
        QVERIFY(readers::ogrFeatures(out).contains(QStringLiteral("Layer name:")) ||
                readers::ogrFeatureCount(out, QStringLiteral("nofix")) == 1);
    }
    QCOMPARE(readers::ogrFeatureCount(dir.filePath(QStringLiteral("nofix.gpx")), QStringLiteral("track_points")), 0);
    QCOMPARE(readers::ogrFeatureCount(dir.filePath(QStringLiteral("nofix.geojson")), QStringLiteral("nofix")), 1);
    QVERIFY(readers::wellFormedXml(dir.filePath(QStringLiteral("nofix.kml"))));
    // one point with a fix: a point, but no line (a line needs two)
    std::vector<TrackPoint> one = line(3, {0});
    // Passing only the first two points leaves one fix, and a line needs two. So the GeoJSON track
    // geometry is null and the KML has no LineString.
    const ExportedTrack track = exportedTrack(std::span<const TrackPoint>(one.data(), 2), QStringLiteral("o.trs"), {});
    QVERIFY(exportGeoJson(track).contains("\"geometry\":null}"));
    QVERIFY(!exportKml(track).contains("<LineString>"));
    // positions out of range count as none
    one[1].Lat = 91;
    QCOMPARE(pointsWithoutPosition(one), 2);
}

void TestExport::timesAndNumbers()
{
    // Point 0 has no valid date, point 1 is the valid 2016-02-29, point 2 is the invalid
    // 2015-02-29, and point 3 has coordinates close to zero.
    std::vector<TrackPoint> pts = line(4);
    pts[0].Day = 0;                                  // no date: no time
    pts[1].Month = 2; pts[1].Day = 29; pts[1].Year = 16; // a leap day
    pts[2].Month = 2; pts[2].Day = 29; pts[2].Year = 15; // not one
    pts[3].Lat = 0.00005; pts[3].Lng = -0.000012345;  // near zero: plain decimals, no exponent
    pts[3].Tok = 5e-5;
    const QByteArray gpx = exportGpx(exportedTrack(pts, QStringLiteral("t.trs"), {}));
    // Points 0 and 2 get no time. The metadata takes point 1's 08:30:01 as the first valid time,
    // and points 1 and 3 carry their own, for 3 in all.
    QCOMPARE(gpx.count("<time>"), 3); // the metadata's (the first valid time), the leap day's and the last
    QVERIFY(gpx.contains("<metadata><name>t.trs</name><time>2016-02-29T08:30:01Z</time></metadata>"));
    QVERIFY(gpx.contains("<trkpt lat=\"0.00005\" lon=\"-0.000012345\">"));
    // Coordinates are written as plain decimals, while a reading of 5e-5 is written in exponent
    // form as 5E-5.
    QVERIFY(gpx.contains("<travik:current_mA>5E-5</travik:current_mA>"));
    const QJsonDocument doc = QJsonDocument::fromJson(exportGeoJson(exportedTrack(pts, QStringLiteral("t.trs"), {})));
    // features[0] is the track, so point i is features[i+1], and features[1] (point 0) has a null
    // time.
    QVERIFY(doc["features"][1]["properties"]["time"].isNull());
    QCOMPARE(doc["features"][0]["properties"]["date"].toString(), QStringLiteral("2016-02-29"));
    QCOMPARE(doc["features"][4]["properties"]["Tok"].toDouble(), 5e-5);
    QCOMPARE(doc["features"][4]["geometry"]["coordinates"][1].toDouble(), 0.00005);
    QCOMPARE(doc["features"][4]["properties"]["frequency"].toString(), u"0,5\u00A0кГц"_qs);
    QCOMPARE(doc["features"][4]["properties"]["point"].toInt(), 4); // numbered from 1, as the window does
    // Flag value 9 has no caption, so the frequency is null instead of a string.
    pts[3].fr_sel_flag = 9; // no caption
    QVERIFY(QJsonDocument::fromJson(exportGeoJson(exportedTrack(pts, QStringLiteral("t.trs"), {})))["features"][4]["properties"]["frequency"].isNull());
    // the same track gives the same bytes
    QCOMPARE(exportKml(exportedTrack(pts, QStringLiteral("t.trs"), {})), exportKml(exportedTrack(pts, QStringLiteral("t.trs"), {})));
}

void TestExport::neverOverTheInput()
{
    QTemporaryDir dir;
    // The sub directory lets "sub/../a.trs" name the input by a different path. The hard link uses
    // the POSIX link call, which returns 0 on success.
    QDir().mkpath(dir.filePath(QStringLiteral("sub")));
    const QString input = trackFile(dir, "a.trs", line(5), u"Описание"_qs);
    const QString other = trackFile(dir, "other.trs", line(4), QString());
    const QByteArray inputBytes = readAll(input), otherBytes = readAll(other);
    const QString symlink = dir.filePath(QStringLiteral("link.csv"));
    QVERIFY(QFile::link(input, symlink));
    const QString hardlink = dir.filePath(QStringLiteral("hard.gpx"));
    QCOMPARE(::link(QFile::encodeName(input).constData(), QFile::encodeName(hardlink).constData()), 0);
    const QString headed = dir.filePath(QStringLiteral("copy.csv")); // a track under another name
    // This file starts with a UTF-8 byte order mark and an upper-case [MAIN], yet it must still be
    // recognised as a track.
    QVERIFY(writeFile(headed, "\xEF\xBB\xBF[MAIN]\r\nDots_Count=2\r\n"));
    const QString settings = dir.filePath(QStringLiteral("Travik.ini"));
    QVERIFY(writeFile(settings, "[Main]\r\nN13=1\r\n"));

    struct Case {
        QString out;
        const char *why;
    };
    const Case refused[] = {
        {input, "the input"},
        {dir.filePath(QStringLiteral("sub/../a.trs")), "the input by another path"},
        {symlink, "a link to the input"},
        {hardlink, "a hard link to the input"},
        {other, "another track"},
        {dir.filePath(QStringLiteral("new.TRS")), "a new track file"},
        {headed, "a file that starts as a track"},
        {settings, "a file with a [Main] header"},
    };
    // Each target is refused for both CSV and GPX: exit code 1, the refusal prefix on standard
    // error, nothing on standard output and the target's bytes unchanged. For the absent new.TRS,
    // `before` is read from a missing file.
    for (const Case &c : refused) {
        const QByteArray before = readAll(c.out);
        for (const char *format : {"csv", "gpx"}) {
            const readers::Run r = readers::run(kCli, {QStringLiteral("export"), input, QStringLiteral("-o"), c.out,
                                                      QStringLiteral("--format"), QLatin1String(format)});
            QVERIFY2(r.exitCode == 1, c.why);
            QVERIFY2(QString::fromUtf8(r.err).startsWith(u"Экспорт не записан: "_qs), c.why);
            QVERIFY2(r.out.isEmpty(), c.why);
            QVERIFY2(readAll(c.out) == before, c.why);
        }
    }
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("new.TRS"))));
    QCOMPARE(readAll(input), inputBytes);
    QCOMPARE(readAll(other), otherBytes);
    // The symbolic link itself must survive and not be replaced by a regular file.
    QVERIFY(QFileInfo(symlink).isSymLink());

    // the library's guard alone
    QVERIFY(!exportTargetRefusal(input, input).isEmpty());
    QVERIFY(exportTargetRefusal(input, dir.filePath(QStringLiteral("fresh.csv"))).isEmpty());

    // an existing file of other content is replaced, as a save does
    const QString plain = dir.filePath(QStringLiteral("plain.csv"));
    QVERIFY(writeFile(plain, "old,content\n"));
    QCOMPARE(readers::run(kCli, {QStringLiteral("export"), input, QStringLiteral("-o"), plain}).exitCode, 0);
    // The replaced file now starts with the CSV header, whose first fields are Hours and Minutes.
    QVERIFY(readAll(plain).startsWith("Hours,Minutes,"));
    // The seven files are a.trs, other.trs, link.csv, hard.gpx, copy.csv, Travik.ini and
    // plain.csv. Hidden and system files are listed too, so any temporary left behind would raise
    // the count.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 7); // no temporaries left
}

void TestExport::writeFailureIsTold()
{
    QTemporaryDir dir;
    const QString input = trackFile(dir, "a.trs", line(3), QString());
    // The target's folders do not exist, so the write fails. The export exits with code 1 and
    // names the path in the error.
    const QString out = dir.filePath(QStringLiteral("no/such/folder/a.gpx"));
    const readers::Run r = readers::run(kCli, {QStringLiteral("export"), input, QStringLiteral("-o"), out});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(QString::fromUtf8(r.err).trimmed(), QStringLiteral("Unable to write to %1").arg(out));
}

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestExport)
#include "test_export.moc"
