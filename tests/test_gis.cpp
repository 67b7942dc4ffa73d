// The formats written through GDAL (GeoPackage, Shapefile, DXF), read back
// with GDAL's own tools, and the command line's export to them; the push to
// PostGIS, against a throwaway server this test starts and removes.
#include "DatabasePush.h"
#include "DatabasePushCommand.h"
#include "ExportFormats.h"
#include "GisWriters.h"
#include "IniDocument.h"
#include "PgCluster.h"
#include "ProgramFolder.h"
#include "RealReaders.h"
#include "ScriptedDialogs.h"
#include "TestFiles.h"
#include "TrackFields.h"
#include "TrackFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <unistd.h>

namespace {

// Every export and push below runs this built command-line program as a separate process through
// readers::run, so exit codes and the text on standard output and standard error are checked
// exactly as a user would see them.
const QString kCli = QStringLiteral(TRAVIK_BIN_DIR "/travik-cli");

// n points along a line, with a position unless listed in `noFix`.
std::vector<TrackPoint> line(int n, std::initializer_list<int> noFix = {})
{
    // Times step one second per point and roll into the minutes every 60: index 61 gives 08:31:01
    // on 21.10.14. Each step adds 0.00001° of latitude and 0.00002° of longitude, so consecutive
    // positioned points are always a little apart and the line has a length.
    std::vector<TrackPoint> pts(size_t(n), TrackPoint{});
    for (int i = 0; i < n; ++i) {
        TrackPoint &p = pts[size_t(i)];
        p.Hours = 8; p.Minutes = 30 + i / 60; p.Seconds = uint8_t(i % 60);
        p.Day = 21; p.Month = 10; p.Year = 14;
        p.Lat = 53.905266 + i * 0.00001;
        p.Lng = 27.553541 + i * 0.00002;
        // H_Pole is the smallest 32-bit int, written as -2147483647 - 1 so the expression stays an
        // int; the read-back tests expect "-2147483648". Glub grows by 0.01 per index: index 1 is
        // 1.26 and index 5 is 1.30, which the DXF test looks for as depth text.
        p.Glub = 1.25 + i / 100.0; p.Tok = 150.5 + i; p.E_Pole = 300 + i; p.H_Pole = -2147483647 - 1; p.Bat = 3700;
        p.fr_sel_flag = 2;
    }
    // A point with Lat and Lng both 0 counts as having no position. The indices are positions in
    // the written file, so index 17 becomes point 18 in the exports, which number from 1.
    for (int i : noFix)
        pts[size_t(i)].Lat = pts[size_t(i)].Lng = 0;
    return pts;
}

// A track file of the points with `info` as its description; the track as the
// program loads it (Dots_Count - 1 points).
struct Fixture {
    QTemporaryDir dir;
    QString path;
    LoadedTrack track;
    Fixture(const std::vector<TrackPoint> &pts, const QString &info, const char *name = "21_10_14_08_30_00.trs")
    {
        // If the track or its description cannot be written, path is left empty, so the reader and
        // every later export fail visibly instead of using a half-made file. A null `info`, as
        // passed by `{}`, writes no description at all.
        path = dir.filePath(QString::fromLatin1(name));
        if (!writeTrackFile(path, pts) || (!info.isNull() && !writeTrackDescription(path, info)))
            path.clear();
        // The track is read back through the program's own reader, so the expected counts,
        // chainages and lengths come from the same loading the exports use.
        TrackFileReader reader(path);
        track = LoadedTrack(reader.takePoints(), path, reader.description());
    }
    // Runs "export <track> -o <out>" with any extra arguments appended. The exit code, standard
    // output and standard error come back in the returned Run.
    readers::Run exportTo(const QString &out, const QStringList &more = {}) const
    {
        return readers::run(kCli, QStringList{QStringLiteral("export"), path, QStringLiteral("-o"), out} + more);
    }
    // Hidden entries and folders are listed too, so any temporary file or directory an export
    // leaves behind in the fixture's folder makes the comparison fail.
    QStringList files() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
};

// The field names in the order given, with each element a (name, type) pair as readers::ogrFields
// returns it.
QStringList names(const std::vector<std::pair<QString, QString>> &fields)
{
    QStringList out;
    for (const auto &f : fields)
        out << f.first;
    return out;
}

// A null QString for a field that is not there never equals an expected type name, so a missing
// field fails the comparison rather than passing.
QString typeOf(const std::vector<std::pair<QString, QString>> &fields, const QString &name)
{
    for (const auto &f : fields)
        if (f.first == name)
            return f.second;
    return {};
}

// The point fields as a GIS reads them: number, chainage, time, the 45, frequency.
QStringList pointFieldNames(bool shapefile)
{
    // The order is the exported column order: point, chainage_m and time, then each kTrackFields
    // entry in table order, then frequency. The shapefile variant uses the shortened dBASE names.
    QStringList out{QStringLiteral("point"), QStringLiteral("chainage_m"), QStringLiteral("time")};
    for (const TrackField &f : kTrackFields)
        out << QString::fromLatin1(shapefile ? shapefileFieldName(f.fieldName) : f.fieldName);
    out << QStringLiteral("frequency");
    return out;
}

// The value of `field` in ogrinfo's text of the feature with point number `point`.
QString valueAtPoint(const QString &features, int point, const QString &field)
{
    // This finds the feature's block by its exact "point" line. A point with no position has no
    // feature, so this returns empty; that is how the "no fix: not written" checks work.
    const qsizetype at = features.indexOf(QStringLiteral("  point (Integer) = %1\n").arg(point));
    if (at < 0)
        return {};
    // The search starts at the feature's own position, so the first match is that feature's field.
    // `\([^)]*\)+` also accepts nested types: "(Integer(Int16))" matches as "(Integer(Int16"
    // followed by "))".
    const QRegularExpression re(QStringLiteral("\\n  %1 \\([^)]*\\)+ = ([^\\n]*)\\n").arg(field));
    const auto m = re.match(features, at);
    return m.hasMatch() ? m.captured(1) : QString();
}

bool near(double a, double b, double tolerance)
{
    // An absolute tolerance, inclusive at the bound.
    return std::fabs(a - b) <= tolerance;
}

// The demo instrument's tracks, synchronised from the emulator into a program
// folder of their own (the demo's scenario without its pacing).
struct DemoTracks {
    QTemporaryDir dir;
    bool synced = false;
    DemoTracks()
    {
        // Without the demo scenario nothing is synced and `synced` stays false, which the push
        // tests check first.
        QFile demo(QStringLiteral(TRAVIK_DEMO "/demo-instrument.ini"));
        if (!demo.open(QIODevice::ReadOnly))
            return;
        QByteArray scenario = demo.readAll();
        // Paced=0 switches off the scenario's pacing, so the sync finishes without waiting as a
        // real instrument would.
        scenario.replace("Paced=1", "Paced=0");
        const QString scenarioPath = dir.filePath(QStringLiteral("sim.ini"));
        if (!writeFile(scenarioPath, scenario))
            return;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The emulator library reads the scenario path from TRAVIK_SIM_SCENARIO, so only this
        // process sees the edited copy.
        env.insert(QStringLiteral("TRAVIK_SIM_SCENARIO"), scenarioPath);
        p.setProcessEnvironment(env);
        p.start(kCli, {"sync", "--alias", u"Бригада 2"_qs, "--program-folder", dir.path(), "--hid-library",
                       QStringLiteral(TRAVIK_BIN_DIR "/libTravikSim.so")});
        // Success needs all of these: the process started, finished within two minutes, exited
        // with 0, and left exactly six .trs files in the instrument's folder.
        synced = p.waitForStarted() && p.waitForFinished(120000) &&
                 p.exitCode() == 0 && files().size() == 6;
    }
    // Synced tracks land under Traces/<serial> inside the program folder; TR24000137 is the demo
    // instrument's serial.
    QString folder() const { return dir.filePath(QStringLiteral("Traces/TR24000137")); }
    QStringList files() const { return QDir(folder()).entryList({QStringLiteral("*.trs")}, QDir::Files, QDir::Name); }
    // Pushes every track in this program folder to the given connection through the command line.
    readers::Run push(const QString &connection) const
    {
        return readers::run(kCli, {"push", "--db", connection, "--program-folder", dir.path()});
    }
};

// The rows of both tables, as one text per table: equal texts, equal tables.
QString tablesSnapshot(const PgCluster &db, const QString &database)
{
    // Rows are aggregated in a fixed order, by id for tracks and by (track_id, number) for points.
    // That way two snapshots differ only when a row's contents differ, not when the physical order
    // changes.
    return db.psql(QStringLiteral("SELECT md5(string_agg(t::text, ',' ORDER BY id)) FROM travik_tracks t;"
                                  "SELECT md5(string_agg(p::text, ',' ORDER BY track_id, number)) FROM travik_points p"),
                   nullptr, database);
}

} // namespace

class TestGis : public QObject
{
    Q_OBJECT

private slots:
    // Checks that the GDAL tools the tests call directly are installed before any test runs.
    void initTestCase();

    void formatTable();
    void utmZones_data();
    void utmZones();
    void geoPackageReadBack();
    void shapefileReadBack();
    void dxfReadBack();
    void neverOverATrackNorHalfWritten();

    // The push tests share one PostgreSQL server, created by database() on first use.
    void pushDemoTracksTwice();
    void pushedTrackIsWholeOrAbsent();
    void pushFromTheWindowCommand();
    void cleanupTestCase() { m_db.reset(); }

private:
    PgCluster &database();
    // Empty until database() first needs the server. cleanupTestCase resets it, dropping the
    // cluster at the end of the run.
    std::unique_ptr<PgCluster> m_db;
};

// The server, started at the first test that needs it, for the rest of the run.
PgCluster &TestGis::database()
{
    // The server starts lazily, so the export tests run without one. qFatal stops the whole run,
    // because the later push tests could not work without a database.
    if (!m_db) {
        m_db = std::make_unique<PgCluster>();
        QString error;
        if (!m_db->start(&error))
            qFatal("the test database did not start: %s", qPrintable(error));
    }
    return *m_db;
}

void TestGis::initTestCase()
{
    // Both tools are run by name from PATH, so their absence would show up later as confusing
    // empty output; this fails once, with the install hint instead.
    for (const char *tool : {"ogrinfo", "gdaltransform"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 "run scripts/install-deps.sh: gdal-bin is missing");
}

void TestGis::formatTable()
{
    QStringList filters;
    for (const ExportFormat &f : exportFormats())
        filters << exportFormatFilter(f);
    // This fixes both the set and the order of formats, which is the order the save dialog's
    // filters appear in.
    QCOMPARE(filters, (QStringList{"CSV (*.csv)", "GPX 1.1 (*.gpx)", "KML 2.2 (*.kml)", "GeoJSON (*.geojson)",
                                   "GeoPackage (*.gpkg)", "ESRI Shapefile (*.shp)", "DXF (UTM) (*.dxf)"}));
    // GeoPackage goes through its GIS writer while KML streams. formatTable checks the two paths a
    // format can take, and the extension lookup ignores case: ".SHP" gives "shp".
    QVERIFY(exportFormatNamed(u"GPKG")->gis == &writeGeoPackage);
    QVERIFY(exportFormatNamed(u"kml")->toStream());
    QCOMPARE(exportFormatForPath(QStringLiteral("/a/x.SHP"))->name, "shp");
    // GDAL's files always carry the format's extension
    const ExportFormat &gpkg = *exportFormatNamed(u"gpkg");
    // A GDAL format's extension is matched without regard to case and then written in lower case.
    // Any other ending gets the extension appended: "t.v2.dat" becomes "t.v2.dat.gpkg". CSV keeps
    // the path exactly as given.
    QCOMPARE(exportMainFile(gpkg, QStringLiteral("/a/t.gpkg")), QStringLiteral("/a/t.gpkg"));
    QCOMPARE(exportMainFile(gpkg, QStringLiteral("/a/t.GPKG")), QStringLiteral("/a/t.gpkg"));
    QCOMPARE(exportMainFile(gpkg, QStringLiteral("/a/t.v2.dat")), QStringLiteral("/a/t.v2.dat.gpkg"));
    QCOMPARE(exportMainFile(*exportFormatNamed(u"csv"), QStringLiteral("/a/t.dat")), QStringLiteral("/a/t.dat"));

    // the shortened names: at most 10 characters, all different, only where needed
    const QStringList shp = pointFieldNames(true) + QStringList{"name", shapefileFieldName("description"), "date", "length_m"};
    for (const QString &n : shp)
        QVERIFY2(n.size() <= 10, qPrintable(n));
    // A set as large as the list means no two shortened names collide.
    QCOMPARE(QSet<QString>(shp.begin(), shp.end()).size(), shp.size());
    // Every entry in the shortening table is for a name longer than dBASE's 10 characters, so no
    // name is shortened without need.
    for (const ShortFieldName &n : kShapefileFieldNames)
        QVERIFY2(std::strlen(n.name) > 10, n.name);

    // without -o: the files of GDAL's formats cannot go to standard output
    Fixture f(line(3), {});
    const readers::Run r = readers::run(kCli, {QStringLiteral("export"), f.path, QStringLiteral("--format"), QStringLiteral("shp")});
    // The exit code 2 is a usage error: the format needs a file name and there is no -o. The
    // message names the format, and standard output stays empty.
    QCOMPARE(r.exitCode, 2);
    QVERIFY(QString::fromUtf8(r.err).startsWith(u"Формат shp записывается только в файл"_qs));
    QVERIFY(r.out.isEmpty());
}

void TestGis::utmZones_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lng");
    QTest::addColumn<int>("epsg");
    // The EPSG code is 32600 plus the zone in the north, or 32700 plus the zone in the south,
    // where the zone is floor((lng + 180) / 6) + 1. For Minsk, 207.55 / 6 = 34.6 gives zone 35 and
    // EPSG 32635. A longitude of -0.1 gives 29.98, so zone 30, while 0.0 gives exactly 30, so zone
    // 31.
    QTest::newRow("Minsk") << 53.9 << 27.55 << 32635;
    QTest::newRow("just west of Greenwich") << 51.5 << -0.1 << 32630;
    QTest::newRow("Greenwich") << 51.5 << 0.0 << 32631;
    QTest::newRow("Sydney, south") << -33.9 << 151.2 << 32756;
    // Latitude 0 counts as north. For Sydney, 331.2 / 6 = 55.2 gives zone 56, south, so EPSG
    // 32756.
    QTest::newRow("equator is north") << 0.0 << 30.0 << 32636;
    // At lng 180 the formula would give 61; the expected 60 shows the zone is kept within 1..60.
    // At lng -180 it gives zone 1, south, so EPSG 32701.
    QTest::newRow("date line east") << 10.0 << 180.0 << 32660;
    QTest::newRow("date line west") << -10.0 << -180.0 << 32701;
}

void TestGis::utmZones()
{
    QFETCH(double, lat);
    QFETCH(double, lng);
    QFETCH(int, epsg);
    QCOMPARE(utmZoneAt(lat, lng).epsg(), epsg);
}

void TestGis::geoPackageReadBack()
{
    // no fix first, inside and last (the last loaded point is the file's second-to-last)
    Fixture f(line(41, {0, 17, 39}), u"Кабель 10 кВ «ТП-12» 'опора'"_qs);
    // 41 points are written and 40 loaded. Indices 0, 17 and 39 have no position, so 37 points
    // reach the file. The export still succeeds and only warns with the count 3.
    const LoadedTrack &t = f.track;
    QCOMPARE(t.count(), 40);
    const QString out = f.dir.filePath(QStringLiteral("out.gpkg"));
    const readers::Run r = f.exportTo(out);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(QString::fromUtf8(r.err).trimmed(), pointsWithoutPositionMessage(3));

    QCOMPARE(readers::ogrFeatureCount(out, QStringLiteral("points")), 37);
    QCOMPARE(readers::ogrFeatureCount(out, QStringLiteral("line")), 1);
    const auto fields = readers::ogrFields(out, QStringLiteral("points"));
    QCOMPARE(names(fields), pointFieldNames(false));
    QCOMPARE(typeOf(fields, QStringLiteral("point")), QStringLiteral("Integer"));
    QCOMPARE(typeOf(fields, QStringLiteral("chainage_m")), QStringLiteral("Real"));
    QCOMPARE(typeOf(fields, QStringLiteral("time")), QStringLiteral("DateTime"));
    QCOMPARE(typeOf(fields, QStringLiteral("Glub")), QStringLiteral("Real"));
    QCOMPARE(typeOf(fields, QStringLiteral("H_Pole")), QStringLiteral("Integer"));
    QCOMPARE(typeOf(fields, QStringLiteral("fr_sel_flag")), QStringLiteral("Integer(Int16)"));
    QCOMPARE(typeOf(fields, QStringLiteral("frequency")), QStringLiteral("String"));
    const auto lineFields = readers::ogrFields(out, QStringLiteral("line"));
    QCOMPARE(names(lineFields), (QStringList{"name", "description", "date", "length_m"}));
    QCOMPARE(typeOf(lineFields, QStringLiteral("date")), QStringLiteral("Date"));
    for (const QString &layer : {QStringLiteral("points"), QStringLiteral("line")}) {
        const QString info = QString::fromUtf8(readers::run(QStringLiteral("ogrinfo"), {"-ro", "-so", out, layer}).out);
        // The layers carry WGS 84 (EPSG:4326), and "2,1" means the data are stored longitude
        // first, as x, then latitude.
        QVERIFY2(info.contains(QStringLiteral("ID[\"EPSG\",4326]]\nData axis to CRS axis mapping: 2,1")), qPrintable(layer));
    }

    // the values: numbered from 1 as the window does, chainage as the program measures it
    const QString points = readers::ogrFeatures(out, QStringLiteral("points"));
    // Point 2 is index 1, at 08:30:01. The file's two-digit year 14 comes back as 2014, with the
    // time in UTC.
    QCOMPARE(valueAtPoint(points, 2, QStringLiteral("time")), QStringLiteral("2014/10/21 08:30:01+00"));
    // The smallest 32-bit value round-trips, so the writer does not treat it as a null marker.
    QCOMPARE(valueAtPoint(points, 2, QStringLiteral("H_Pole")), QStringLiteral("-2147483648"));
    QCOMPARE(valueAtPoint(points, 2, QStringLiteral("frequency")), u"8 кГц"_qs);
    QVERIFY(valueAtPoint(points, 18, QStringLiteral("time")).isEmpty()); // no fix: not written
    // Point 39 is index 38; the chainage must match the program's own measurement to a micrometre.
    QVERIFY(near(valueAtPoint(points, 39, QStringLiteral("chainage_m")).toDouble(), t.chainageAt(38), 1e-6));
    const auto g = readers::ogrGeometries(points);
    QCOMPARE(int(g.size()), 37);
    // Index 0 has no position, so the first feature is index 1, with x the longitude and y the
    // latitude, compared almost exactly.
    QVERIFY(near(g.front().second[0].first, t.point(1).Lng, 1e-12) && near(g.front().second[0].second, t.point(1).Lat, 1e-12));

    const QString lineText = readers::ogrFeatures(out, QStringLiteral("line"));
    QVERIFY(lineText.contains(u"description (String) = Кабель 10 кВ «ТП-12» 'опора'\n"_qs));
    QVERIFY(lineText.contains(QStringLiteral("date (Date) = 2014/10/21\n")));
    const auto m = QRegularExpression(QStringLiteral("length_m \\(Real\\) = ([0-9.]+)")).match(lineText);
    // The length must be well above zero, so that the comparison means something; the line has the
    // same 37 vertices as the point layer.
    QVERIFY(t.length() > 50 && near(m.captured(1).toDouble(), t.length(), 1e-6));
    const auto lineGeometry = readers::ogrGeometries(lineText);
    QCOMPARE(int(lineGeometry.size()), 1);
    QCOMPARE(int(lineGeometry[0].second.size()), 37);
    QCOMPARE(f.files(), (QStringList{"21_10_14_08_30_00.trs", "out.gpkg"})); // nothing else left
}

void TestGis::shapefileReadBack()
{
    // a description longer than a dBASE text holds, cut between characters
    const QString description = QStringLiteral(u"Трасса ").repeated(40);
    // 12 points written give 11 loaded, and index 3 has no position, so 10 point features and a
    // 10-vertex line.
    Fixture f(line(12, {3}), description);
    const QString out = f.dir.filePath(QStringLiteral("кабель.shp"));
    QCOMPARE(f.exportTo(out).exitCode, 0);
    QStringList expected{"21_10_14_08_30_00.trs"};
    // A shapefile holds a single layer, so the line goes into its own set named <base>_line. Each
    // set has five files, and .cpg declares the text encoding.
    for (const char *base : {"кабель", "кабель_line"})
        for (const char *ext : {"cpg", "dbf", "prj", "shp", "shx"})
            expected << QString::fromUtf8(base) + QLatin1Char('.') + QLatin1String(ext);
    expected.sort();
    QStringList files = f.files();
    files.sort();
    QCOMPARE(files, expected);
    QCOMPARE(readAll(f.dir.filePath(u"кабель.cpg"_qs)), QByteArray("UTF-8"));

    QCOMPARE(readers::ogrFeatureCount(out, u"кабель"_qs), 10);
    const auto fields = readers::ogrFields(out, u"кабель"_qs);
    QCOMPARE(names(fields), pointFieldNames(true));
    // Shapefiles have no date-time type, so time is written as ISO 8601 text. The frequency flags
    // take their shortened names.
    QCOMPARE(typeOf(fields, QStringLiteral("time")), QStringLiteral("String"));
    QCOMPARE(typeOf(fields, QStringLiteral("fr_prm_flg")), QStringLiteral("Integer"));
    QCOMPARE(typeOf(fields, QStringLiteral("Tok")), QStringLiteral("Real"));
    const QString info = QString::fromUtf8(readers::run(QStringLiteral("ogrinfo"), {"-ro", "-so", out, u"кабель"_qs}).out);
    QVERIFY(info.contains(QStringLiteral("ID[\"EPSG\",4326]]")));
    const QString points = readers::ogrFeatures(out, u"кабель"_qs);
    QCOMPARE(valueAtPoint(points, 2, QStringLiteral("time")), QStringLiteral("2014-10-21T08:30:01Z"));
    QCOMPARE(valueAtPoint(points, 2, QStringLiteral("H_Pole")), QStringLiteral("-2147483648"));
    QCOMPARE(valueAtPoint(points, 2, QStringLiteral("fr_sel_flg")), QStringLiteral("2"));
    QVERIFY(valueAtPoint(points, 4, QStringLiteral("time")).isEmpty());
    // The tolerance is looser than GeoPackage's 1e-6, because the dBASE numeric field holds fewer
    // decimals.
    QVERIFY(near(valueAtPoint(points, 11, QStringLiteral("chainage_m")).toDouble(), f.track.chainageAt(10), 0.0005));

    const QString lineFile = f.dir.filePath(u"кабель_line.shp"_qs);
    // The line layer's description is shortened to "descriptn" to fit dBASE's ten characters.
    QCOMPARE(names(readers::ogrFields(lineFile, u"кабель_line"_qs)), (QStringList{"name", "descriptn", "date", "length_m"}));
    const QString lineText = readers::ogrFeatures(lineFile);
    const auto m = QRegularExpression(QStringLiteral("descriptn \\(String\\) = ([^\\n]*)\\n")).match(lineText);
    QVERIFY(m.hasMatch());
    // The stored text is a prefix of the original, so it was cut and not altered. The cut never
    // splits a two-byte Cyrillic letter.
    QVERIFY(description.startsWith(m.captured(1)));
    QCOMPARE(m.captured(1).toUtf8().size(), 253); // 19 × "Трасса " (13 bytes) and "Тра": the next letter would not fit
    QCOMPARE(int(readers::ogrGeometries(lineText)[0].second.size()), 10);

    // a real a dBASE number cannot hold would come back as another: refused, nothing written
    std::vector<TrackPoint> huge = line(4);
    // Index 2 is reported as point 3, numbered from 1 as elsewhere.
    huge[2].Tok = 1e300;
    Fixture h(huge, {});
    const readers::Run r = h.exportTo(h.dir.filePath(QStringLiteral("h.shp")));
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(QString::fromUtf8(r.err).contains(u"Значение Tok точки 3 (1.0000000000000001e+300) не помещается в поле dBASE"_qs),
             r.err.constData());
    // The refusal comes before any file is created; only the track remains.
    QCOMPARE(h.files(), QStringList{"21_10_14_08_30_00.trs"});
    QCOMPARE(h.exportTo(h.dir.filePath(QStringLiteral("h.gpkg"))).exitCode, 0); // GeoPackage keeps it
}

void TestGis::dxfReadBack()
{
    Fixture f(line(30, {5}), {});
    const QString out = f.dir.filePath(QStringLiteral("out.dxf"));
    QCOMPARE(f.exportTo(out).exitCode, 0);
    const QByteArray bytes = readAll(out);
    // The DXF opens with a 999 comment naming the zone the coordinates were projected into: Minsk
    // gives zone 35N.
    QVERIFY(bytes.startsWith("999\nWGS 84 / UTM zone 35N (EPSG:32635), metres\n  0\nSECTION\n"));
    QVERIFY(bytes.contains("$INSUNITS\n 70\n     6\n")); // metres

    // TRACK: the line; POINTS and DEPTH: one each per point with a position
    const QString all = readers::ogrFeatures(out);
    // One TRACK polyline, and for each of the 28 positioned points (29 loaded, index 5 without a
    // fix) one POINTS entity and one DEPTH label.
    QCOMPARE(int(all.count(QStringLiteral("Layer (String) = TRACK\n"))), 1);
    QCOMPARE(int(all.count(QStringLiteral("Layer (String) = POINTS\n"))), 28);
    QCOMPARE(int(all.count(QStringLiteral("Layer (String) = DEPTH\n"))), 28);
    QVERIFY(all.contains(QStringLiteral("Text (String) = 1.26\n"))); // the second point's depth
    QVERIFY(!all.contains(QStringLiteral("Text (String) = 1.3\n")));  // the sixth has no fix
    const auto g = readers::ogrGeometries(all);
    // The first geometry is the TRACK polyline, with one vertex per positioned point.
    QCOMPARE(g.front().first, QStringLiteral("LINESTRING"));
    QCOMPARE(int(g.front().second.size()), 28);

    // two points against GDAL's own transformation into the same zone
    const auto transformed = [](const TrackPoint &p) {
        QProcess gt;
        // The tool reads "x y" pairs from standard input: longitude then latitude, printed with 17
        // significant digits so no precision is lost. -output_xy drops the height from the reply.
        gt.start(QStringLiteral("gdaltransform"), {"-s_srs", "EPSG:4326", "-t_srs", "EPSG:32635", "-output_xy"});
        gt.write(QStringLiteral("%1 %2\n").arg(p.Lng, 0, 'g', 17).arg(p.Lat, 0, 'g', 17).toLatin1());
        gt.closeWriteChannel();
        gt.waitForFinished(60000);
        // If the tool fails, the missing values parse as 0, so the comparison fails instead of
        // crashing.
        const QList<QByteArray> xy = gt.readAllStandardOutput().simplified().split(' ');
        return std::make_pair(xy.value(0).toDouble(), xy.value(1).toDouble());
    };
    // the POINTS features follow the line: first is the track's first, last its 29th
    const std::pair<double, double> first = g[1].second[0], last = g[g.size() - 2].second[0];
    for (const auto &[dxf, point] : {std::pair{first, f.track.point(0)}, std::pair{last, f.track.point(28)}}) {
        const auto expected = transformed(point);
        // Agreement to within a millimetre in both easting and northing.
        QVERIFY2(near(dxf.first, expected.first, 0.001) && near(dxf.second, expected.second, 0.001),
                 qPrintable(QStringLiteral("%1 %2 / %3 %4").arg(dxf.first).arg(dxf.second).arg(expected.first).arg(expected.second)));
    }
    QVERIFY(near(g.front().second.front().first, first.first, 1e-6)); // the line starts there too

    // south of the equator, in the west: another zone, and its name in the comment
    std::vector<TrackPoint> south = line(4);
    for (TrackPoint &p : south) {
        p.Lat = -p.Lat;
        // Latitudes become about -53.9 and longitudes about -70.28. (-70.28 + 180) / 6 = 18.3
        // gives zone 19, south, so EPSG 32719.
        p.Lng = -70 - p.Lng / 100;
    }
    Fixture s(south, {});
    QCOMPARE(s.exportTo(s.dir.filePath(QStringLiteral("s.dxf"))).exitCode, 0);
    QVERIFY(readAll(s.dir.filePath(QStringLiteral("s.dxf"))).startsWith("999\nWGS 84 / UTM zone 19S (EPSG:32719), metres\n"));

    // no position at all: no zone to draw in, said so, nothing written
    Fixture none(line(4, {0, 1, 2, 3}), {});
    const readers::Run r = none.exportTo(none.dir.filePath(QStringLiteral("n.dxf")));
    QCOMPARE(r.exitCode, 1);
    QVERIFY(QString::fromUtf8(r.err).contains(u"нет точек с координатами"_qs));
    QCOMPARE(none.files(), QStringList{"21_10_14_08_30_00.trs"});
}

void TestGis::neverOverATrackNorHalfWritten()
{
    Fixture f(line(6), u"Описание"_qs);
    // The track's bytes are kept, so that every refusal below can be shown to leave the track
    // itself untouched.
    const QByteArray track = readAll(f.path);
    // a shapefile whose .dbf would replace a track file: refused before anything moves
    const QString dbf = f.dir.filePath(QStringLiteral("set.dbf"));
    // This .dbf has a track file's content. Exporting to set.shp would overwrite it, so the export
    // must refuse, name the file, and change neither file.
    QVERIFY(writeFile(dbf, "[Main]\r\nDots_Count=2\r\n"));
    const QString oldShp = f.dir.filePath(QStringLiteral("set.shp"));
    QVERIFY(writeFile(oldShp, "old"));
    readers::Run r = f.exportTo(oldShp);
    QCOMPARE(r.exitCode, 1);
    QVERIFY(QString::fromUtf8(r.err).startsWith(u"Экспорт не записан: "_qs));
    QVERIFY(QString::fromUtf8(r.err).contains(QStringLiteral("set.dbf")));
    QCOMPARE(readAll(dbf), QByteArray("[Main]\r\nDots_Count=2\r\n"));
    QCOMPARE(readAll(oldShp), QByteArray("old"));
    QCOMPARE(f.files(), (QStringList{"21_10_14_08_30_00.trs", "set.dbf", "set.shp"}));

    // a copy of a track under the format's extension, and the track itself through a hard link
    const QString copied = f.dir.filePath(QStringLiteral("t.gpkg")), linked = f.dir.filePath(QStringLiteral("h.dxf"));
    QVERIFY(QFile::copy(f.path, copied));
    // A hard link shares the track's data, so overwriting h.dxf would overwrite the track. The
    // path name alone does not show this. Both targets must be refused.
    QCOMPARE(::link(QFile::encodeName(f.path).constData(), QFile::encodeName(linked).constData()), 0);
    for (const QString &out : {copied, linked}) {
        r = f.exportTo(out);
        QVERIFY2(r.exitCode == 1 && QString::fromUtf8(r.err).startsWith(u"Экспорт не записан: "_qs), qPrintable(out));
    }
    QCOMPARE(readAll(copied), track);
    QVERIFY(QFile::remove(copied) && QFile::remove(linked));

    // a folder that is not there: GDAL is not even asked
    r = f.exportTo(f.dir.filePath(QStringLiteral("no/such/x.gpkg")));
    QCOMPARE(r.exitCode, 1);
    // A missing folder is reported with this exact message and nothing else on standard error.
    QCOMPARE(QString::fromUtf8(r.err).trimmed(), QStringLiteral("Unable to write to %1").arg(f.dir.filePath(QStringLiteral("no/such/x.gpkg"))));

    // a folder in the way of one of the files
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("way_line.shx")));
    r = f.exportTo(f.dir.filePath(QStringLiteral("way.shp")));
    QCOMPARE(r.exitCode, 1);
    QVERIFY(QString::fromUtf8(r.err).contains(u"не обычный файл"_qs));
    QCOMPARE(f.files(), (QStringList{"21_10_14_08_30_00.trs", "set.dbf", "set.shp", "way_line.shx"}));

    // an earlier export is replaced whole, its stale spatial index with it
    const QString good = f.dir.filePath(QStringLiteral("good.shp"));
    QCOMPARE(f.exportTo(good).exitCode, 0);
    // A .qix spatial index left from before would describe the old features. Replacing the
    // shapefile must remove it.
    QVERIFY(writeFile(f.dir.filePath(QStringLiteral("good.qix")), "stale"));
    Fixture other(line(3), {});
    // The other fixture's 3 points load as 2, so a count of 2 proves the second export replaced
    // the first instead of adding to it.
    QCOMPARE(other.exportTo(good).exitCode, 0);
    QCOMPARE(readers::ogrFeatureCount(good, QStringLiteral("good")), 2);
    QVERIFY(!QFile::exists(f.dir.filePath(QStringLiteral("good.qix"))));
    // 4 is the track, set.dbf, set.shp and the way_line.shx folder; 10 is the two five-file sets
    // of good.
    QCOMPARE(f.files().size(), 4 + 10);
    QCOMPARE(readAll(f.path), track);
}

void TestGis::pushDemoTracksTwice()
{
    PgCluster &db = database();
    const DemoTracks demo;
    QVERIFY(demo.synced);
    readers::Run r = demo.push(db.connection());
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY(QString::fromUtf8(r.out).endsWith(u"Отправлено трасс: 6, без изменений: 0, с ошибками: 0\n"_qs));
    QVERIFY(r.out.contains(QStringLiteral("5/6 TR24000137/22_10_24_08_15_47.trs: ").toUtf8()));

    // every track and point, the line as long as the program measures it
    int allPoints = 0;
    for (const QString &file : demo.files()) {
        TrackFileReader reader(QDir(demo.folder()).filePath(file));
        const LoadedTrack t(reader.takePoints(), file, reader.description());
        allPoints += t.count();
        // psql returns one row with its columns joined by '|'. Seven parts means exactly one row
        // matched the file name.
        const QStringList row =
            db.psql(QStringLiteral("SELECT serial, alias, points, ST_Length(geom::geography), ST_NPoints(geom),"
                                   " ST_SRID(geom), start_time < end_time FROM travik_tracks WHERE file_name = '%1'")
                        .arg(file))
                .split(QLatin1Char('|'));
        QCOMPARE(row.size(), 7);
        QCOMPARE(row[0], QStringLiteral("TR24000137"));
        QCOMPARE(row[1], u"Бригада 2"_qs);
        QCOMPARE(row[2].toInt(), t.count());
        // The length PostGIS measures on the spheroid may differ slightly from the program's, so
        // the check is relative: 1e-4 of the length.
        QVERIFY2(t.length() > 100 && std::fabs(row[3].toDouble() - t.length()) <= t.length() * 1e-4,
                 qPrintable(QStringLiteral("%1: %2 against %3").arg(file, row[3]).arg(t.length())));
        // Only points with a position become vertices of the line, but `points` (row[2]) counts
        // every loaded point.
        QCOMPARE(row[4].toInt(), t.count() - t.pointsWithoutPosition());
        QCOMPARE(row[5], QStringLiteral("4326"));
        QCOMPARE(row[6], QStringLiteral("t"));
        // a point: its number from 1, chainage, time, fields and place
        const TrackPoint &p = t.point(9);
        const QStringList point =
            db.psql(QStringLiteral("SELECT chainage_m, time AT TIME ZONE 'UTC', glub, h_pole, fr_sel_flag, ST_X(travik_points.geom), ST_Y(travik_points.geom)"
                                   " FROM travik_points JOIN travik_tracks ON id = track_id"
                                   " WHERE file_name = '%1' AND number = 10").arg(file))
                .split(QLatin1Char('|'));
        QCOMPARE(point.size(), 7);
        QVERIFY(near(point[0].toDouble(), t.chainageAt(9), 1e-6));
        // The stored time is UTC and prints as "YYYY-MM-DD hh:mm:ss". The file's two-digit year is
        // shown with "20" before it.
        QCOMPARE(point[1], QStringLiteral("20%1-%2-%3 %4:%5:%6")
                               .arg(p.Year, 2, 10, QLatin1Char('0')).arg(p.Month, 2, 10, QLatin1Char('0'))
                               .arg(p.Day, 2, 10, QLatin1Char('0')).arg(p.Hours, 2, 10, QLatin1Char('0'))
                               .arg(p.Minutes, 2, 10, QLatin1Char('0')).arg(p.Seconds, 2, 10, QLatin1Char('0')));
        QCOMPARE(point[2].toDouble(), p.Glub);
        QCOMPARE(point[3].toInt(), p.H_Pole);
        QCOMPARE(point[4].toInt(), int(p.fr_sel_flag));
        // Coordinates and depth are compared exactly, so the database must store them without
        // rounding.
        QCOMPARE(point[5].toDouble(), p.Lng);
        QCOMPARE(point[6].toDouble(), p.Lat);
    }
    QCOMPARE(db.psql(QStringLiteral("SELECT count(*) FROM travik_tracks")), QStringLiteral("6"));
    QCOMPARE(db.psql(QStringLiteral("SELECT count(*) FROM travik_points")).toInt(), allPoints);

    // again: nothing changes
    const QString before = tablesSnapshot(db, QStringLiteral("travik"));
    r = demo.push(db.connection());
    QCOMPARE(r.exitCode, 0);
    QVERIFY(QString::fromUtf8(r.out).endsWith(u"Отправлено трасс: 0, без изменений: 6, с ошибками: 0\n"_qs));
    QCOMPARE(tablesSnapshot(db, QStringLiteral("travik")), before);

    // a description edited since: only it changes
    const QString edited = QDir(demo.folder()).filePath(demo.files()[1]);
    QVERIFY(writeTrackDescription(edited, u"Кабель 0,4 кВ, д. 7 'угол'"_qs));
    // mid(8) drops the first eight characters, which the test relies on being "PG:host=", and
    // "host=" is put back.
    r = demo.push(QStringLiteral("host=%1").arg(db.connection().mid(8))); // "PG:" may be left out
    QCOMPARE(r.exitCode, 0);
    // The summary adds a count of updated descriptions. The point total staying the same shows the
    // track was not pushed again.
    QVERIFY(QString::fromUtf8(r.out).endsWith(u"Отправлено трасс: 0, без изменений: 5, с ошибками: 0, обновлено описаний: 1\n"_qs));
    QCOMPARE(db.psql(QStringLiteral("SELECT description FROM travik_tracks WHERE description IS NOT NULL")),
             u"Кабель 0,4 кВ, д. 7 'угол'"_qs);
    QCOMPARE(db.psql(QStringLiteral("SELECT count(*) FROM travik_points")).toInt(), allPoints);

    // Without --db the command fails with the usage exit code 2, not 1.
    QCOMPARE(readers::run(kCli, {"push", "--program-folder", demo.dir.path()}).exitCode, 2); // no --db
}

void TestGis::pushedTrackIsWholeOrAbsent()
{
    PgCluster &db = database();
    const QString name = QStringLiteral("refusing");
    // A separate database, so the constraint added below does not affect the other push tests.
    QVERIFY(db.createDatabase(name));
    const DemoTracks demo;
    QVERIFY(demo.synced);
    // The server refuses the 301st point of a track: the two longer tracks fail
    // in the middle of their points and leave nothing, the others go in.
    QTemporaryDir empty;
    // Pushing an empty folder creates the tables, which must exist before the constraint can be
    // added.
    QCOMPARE(readers::run(kCli, {"push", "--db", db.connection(name), "--program-folder", empty.path()}).exitCode, 0);
    bool ok = false;
    // Any track longer than 300 points now fails partway through its inserts.
    db.psql(QStringLiteral("ALTER TABLE travik_points ADD CONSTRAINT few CHECK (number <= 300)"), &ok, name);
    QVERIFY(ok);
    readers::Run r = demo.push(db.connection(name));
    QCOMPARE(r.exitCode, 1);
    QVERIFY(QString::fromUtf8(r.out).endsWith(u"Отправлено трасс: 4, без изменений: 0, с ошибками: 2\n"_qs));
    QVERIFY2(QString::fromUtf8(r.err).contains(u"05_11_24_13_02_30.trs: ошибка: База данных отказала: "_qs), r.err.constData());
    QVERIFY(r.err.contains("violates check constraint \"few\""));
    // For each remaining track, its point count equals the rows it actually has, so no partial
    // track was kept.
    QCOMPARE(db.psql(QStringLiteral("SELECT string_agg(file_name || ':' || points || ':' ||"
                                    " (SELECT count(*) FROM travik_points WHERE track_id = id), ',' ORDER BY file_name)"
                                    " FROM travik_tracks"), nullptr, name),
             QStringLiteral("05_11_24_15_27_55.trs:299:299,21_10_24_09_05_12.trs:239:239,22_10_24_08_15_47.trs:149:149,"
                                  "28_10_24_10_12_40.trs:229:229"));
    // No point rows belong to a track that was rolled back.
    QCOMPARE(db.psql(QStringLiteral("SELECT count(*) FROM travik_points WHERE track_id NOT IN (SELECT id FROM travik_tracks)"),
                     nullptr, name), QStringLiteral("0"));

    // a stopped server: said so, exit 1, and the tables as they were
    const QString before = tablesSnapshot(db, name);
    QVERIFY(db.stopServer());
    r = demo.push(db.connection(name));
    // The server is restarted before any assertion, so a failure here does not leave it stopped
    // for the tests that follow.
    const bool started = db.startServer();
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(QString::fromUtf8(r.err).startsWith(u"Нет соединения с базой данных: "_qs), r.err.constData());
    QVERIFY(r.out.isEmpty());
    QVERIFY(started);
    // The failed connection wrote nothing, so the snapshot is unchanged.
    QCOMPARE(tablesSnapshot(db, name), before);
    // a database that is not there
    r = demo.push(db.connection(QStringLiteral("nosuch")));
    QCOMPARE(r.exitCode, 1);
    // A missing database is reported with the server's own message, and the exit code is 1.
    QVERIFY(r.err.contains("\"nosuch\" does not exist"));
}

void TestGis::pushFromTheWindowCommand()
{
    PgCluster &db = database();
    const QString name = QStringLiteral("from_window");
    QVERIFY(db.createDatabase(name));
    const DemoTracks demo;
    QVERIFY(demo.synced);
    // The command reads the program folder globally, so it is reset at the end for other tests.
    setProgramFolder(demo.dir.path());
    QStringList statuses;
    ScriptedDialogs dialogs;
    // Each status text the command reports is collected, so progress and the final summary can be
    // checked.
    DatabasePushCommand command({[&](const QString &t) { statuses << t; }});

    // no Database in Travik.ini: asked for, kept once it connected
    dialogs.answers << db.connection(name);
    // The scripted answer supplies the connection at the single prompt.
    command.run();
    QCOMPARE(dialogs.prompts, QStringList{DatabasePushCommand::connectionPrompt()});
    QCOMPARE(dialogs.messages, QStringList{u"Отправлено трасс: 6, без изменений: 0, с ошибками: 0"_qs});
    QCOMPARE(statuses.first(), DatabasePushCommand::progressText(0, 6));
    QVERIFY(statuses.contains(DatabasePushCommand::progressText(6, 6)));
    // The last status repeats the final summary shown in the message box. The command is no longer
    // running once run() returns.
    QCOMPARE(statuses.last(), dialogs.messages.last());
    QVERIFY(!command.running());
    // Once the connection works, it is saved under Main/Database in Travik.ini, so the next run
    // does not ask.
    QCOMPARE(IniDocument::load(demo.dir.filePath(QStringLiteral("Travik.ini"))).readString(u"Main", u"Database", {}),
             db.connection(name));

    // from Travik.ini without asking; a failed track is named
    QVERIFY(writeFile(QDir(demo.folder()).filePath(QStringLiteral("zz_broken.trs")), "[Main]\r\nDots_Count=1\r\n"));
    dialogs.messages.clear();
    command.run();
    // Still one prompt: the second run took the connection from Travik.ini.
    QCOMPARE(dialogs.prompts.size(), 1);
    QCOMPARE(dialogs.messages, QStringList{u"Отправлено трасс: 0, без изменений: 6, с ошибками: 1\n"
                                           u"zz_broken.trs: Файл трассы пустой!!!"_qs});
    QCOMPARE(db.psql(QStringLiteral("SELECT count(*) FROM travik_tracks"), nullptr, name), QStringLiteral("6"));
    setProgramFolder(QString());
}

// Runs the tests with a non-GUI application object; ScriptedDialogs stands in for the windows the
// push command would show.
QTEST_GUILESS_MAIN(TestGis)
#include "test_gis.moc"
