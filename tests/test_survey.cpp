/*
 * Qt Test cases for the survey code: statistics over a track, shallow sections below a minimum
 * depth, projection of one track's points onto another as chainages, depth differences between two
 * tracks, the Russian text formatting of numbers and rows, and the travik-cli tool run as a
 * separate process. The helpers build synthetic tracks in memory. walk lays points 10 m apart
 * northward, at makes a single point, and bruteChainage is an independent reference that
 * projectOnto is checked against. The data-driven tests pair each *_data table with a QFETCH body.
 * Expected strings rely on the decimal comma that init sets before every test.
 */
#include "NumberFormat.h"
#include "Projection.h"
#include "RealReaders.h"
#include "Statistics.h"
#include "StatisticsText.h"
#include "TrackFile.h"

#include <QtTest>

#include <cmath>
#include <random>

namespace {

// Path of the built command-line tool, run by commandLine as a child process.
const QString kCli = QStringLiteral(TRAVIK_BIN_DIR "/travik-cli");
// Fixture track read by both texts and commandLine, so the expected lengths and depths in those
// tests describe this one file.
const QString kLine = QStringLiteral(TRAVIK_FIXTURES "/survey_line.trs");

// A track walked north from (53.9, 27.55), 10 m a step; depth d[i] at point i,
// a point given as NaN has no fix.
LoadedTrack walk(const std::vector<double> &depths, double stepDegrees = 0.0000899)
{
    TrackPoints points;
    for (size_t i = 0; i < depths.size(); ++i) {
        TrackPoint p{};
        // A NaN leaves the point zero-initialised, with latitude, longitude and depth all 0;
        // statistics then counts it both without position and without depth.
        if (!std::isnan(depths[i])) {
            // The default step of 0.0000899 degrees of latitude is about 10 m, which is why the
            // expected lengths are multiples of 10.
            p.Lat = 53.9 + double(i) * stepDegrees;
            p.Lng = 27.55;
            p.Glub = depths[i];
        }
        // Tok is set on every point, fixed or not, as 100, 101, ..., so statistics reports
        // s.current->min as 100.
        p.Tok = 100 + double(i);
        points.push_back(p);
    }
    return LoadedTrack(std::move(points), QString(), QString());
}

// The depth defaults to 1, so projection tests get points with a reading unless they pass a depth.
TrackPoint at(double lat, double lng, double depth = 1)
{
    TrackPoint p{};
    p.Lat = lat;
    p.Lng = lng;
    p.Glub = depth;
    return p;
}

// The nearest point of the line through the points, brute force, on a plane
// tangent at the middle of the line's extent (WGS84 radii of curvature there).
double bruteChainage(const LoadedTrack &main, const TrackPoint &q)
{
    // The tangent plane is centred on the middle of the main track's bounding box, so distortion
    // stays small over a track of a few kilometres.
    const double lat0 = (main.bounds()->south + main.bounds()->north) / 2;
    const double lng0 = (main.bounds()->west + main.bounds()->east) / 2;
    const double phi = lat0 * M_PI / 180, e2 = 0.00669437999014, a = 6378137;
    const double w = std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
    // ky and kx are metres per degree of latitude and of longitude, from the meridional and
    // prime-vertical radii of curvature at lat0.
    const double ky = a * (1 - e2) / (w * w * w) * M_PI / 180, kx = a / w * std::cos(phi) * M_PI / 180;
    const auto x = [&](const TrackPoint &p) { return (p.Lng - lng0) * kx; };
    const auto y = [&](const TrackPoint &p) { return (p.Lat - lat0) * ky; };
    // best starts far above any real distance, so the first segment always sets chainage.
    double best = 1e300, chainage = NAN;
    for (int i = 1; i < main.count(); ++i) {
        const TrackPoint &pa = main.point(i - 1), &pb = main.point(i);
        const double ax = x(pa) - x(q), ay = y(pa) - y(q), bx = x(pb) - x(q), by = y(pb) - y(q);
        const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
        // t is the foot of the perpendicular from q, clamped to the segment; a zero-length segment
        // falls back to its start point.
        const double t = len2 > 0 ? std::clamp(-(ax * dx + ay * dy) / len2, 0.0, 1.0) : 0;
        const double ex = ax + t * dx, ey = ay + t * dy, d = std::sqrt(ex * ex + ey * ey);
        if (d < best) {
            best = d;
            // The chainage is interpolated linearly between the segment's end chainages, with the
            // same t used for the distance.
            chainage = main.chainageAt(i - 1) + t * (main.chainageAt(i) - main.chainageAt(i - 1));
        }
    }
    // Points farther than kOnLineMetres from every segment get NaN, the value projectOnto gives
    // for a point off the line.
    return best <= survey::kOnLineMetres ? chainage : NAN;
}

} // namespace

class TestSurvey : public QObject
{
    Q_OBJECT

private slots:
    // init runs before each test function, so every expected string with a comma relies on this
    // setting.
    void init() { numfmt::setDecimalSeparator(','); }
    void statistics_data();
    void statistics();
    void shallowSections_data();
    void shallowSections();
    void projectionAgainstBruteForce();
    void projectionRules();
    void depthDifference();
    void texts();
    void depthClasses();
    void commandLine();
};

void TestSurvey::statistics_data()
{
    QTest::addColumn<std::vector<double>>("depths");
    QTest::addColumn<int>("withoutPosition");
    QTest::addColumn<int>("withoutDepth");
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("depthMin");
    QTest::addColumn<double>("depthMinAt");
    QTest::addColumn<double>("depthMean");
    const double n = NAN;
    // Point 0 has no fix, so it lacks both position and depth; the three fixed points span 20 m,
    // the shallowest (1.0) is at chainage 0, and the mean is (1.0+1.5+2.0)/3 = 1.5.
    QTest::newRow("no fix at the start") << std::vector<double>{n, 1.0, 1.5, 2.0} << 1 << 1 << 20.0 << 1.0 << 0.0 << 1.5;
    // Depths 0 and -1 both count as no depth; the mean is (1.2+0.8+1.0)/3 = 1.0, and the minimum
    // 0.8 lies at point 2, 20 m along.
    QTest::newRow("depth 0 points left out") << std::vector<double>{1.2, 0.0, 0.8, -1.0, 1.0} << 0 << 2 << 40.0 << 0.8
                                             << 20.0 << 1.0;
    QTest::newRow("one point") << std::vector<double>{0.7} << 0 << 0 << 0.0 << 0.7 << 0.0 << 0.7;
    QTest::newRow("no depth at all") << std::vector<double>{0.0, 0.0} << 0 << 2 << 10.0 << -1.0 << 0.0 << 0.0;
}

void TestSurvey::statistics()
{
    QFETCH(std::vector<double>, depths);
    QFETCH(int, withoutPosition);
    QFETCH(int, withoutDepth);
    QFETCH(double, length);
    QFETCH(double, depthMin);
    QFETCH(double, depthMinAt);
    QFETCH(double, depthMean);
    const survey::Statistics s = survey::statistics(walk(depths));
    QCOMPARE(s.points, int(depths.size()));
    QCOMPARE(s.pointsWithoutPosition, withoutPosition);
    QCOMPARE(s.pointsWithoutDepth, withoutDepth);
    QVERIFY2(std::abs(s.length - length) < 0.05, qPrintable(QString::number(s.length)));
    // A non-positive depthMin in the table means no depth statistics are expected at all, as in
    // the row without any depth.
    QCOMPARE(s.depth.has_value(), depthMin > 0);
    if (s.depth) {
        QCOMPARE(s.depth->min, depthMin);
        QVERIFY(std::abs(s.depth->minAt - depthMinAt) < 0.05);
        QVERIFY(std::abs(s.depth->mean - depthMean) < 1e-12);
    }
    QCOMPARE(s.current->min, 100.0);
    QCOMPARE(s.frequency, std::optional<QString>(u"0,5 кГц"_qs));
    QVERIFY(!s.start); // no valid time in these points
}

void TestSurvey::shallowSections_data()
{
    QTest::addColumn<std::vector<double>>("depths");
    // each section: first point, last point, shallowest point
    QTest::addColumn<QList<QList<int>>>("sections");
    QTest::newRow("none") << std::vector<double>{1, 1, 0.9} << QList<QList<int>>{};
    QTest::newRow("all below") << std::vector<double>{0.5, 0.4, 0.6} << QList<QList<int>>{{0, 2, 1}};
    QTest::newRow("at the start and at the end")
        << std::vector<double>{0.5, 0.9, 0.8, 0.3, 0.6} << QList<QList<int>>{{0, 0, 0}, {3, 4, 3}};
    // Non-positive readings inside a run neither end the section nor count as its shallowest
    // point, so it spans points 1 to 4 and its minimum is 0.5 at point 1.
    QTest::newRow("a gap inside does not end it")
        << std::vector<double>{0.9, 0.5, 0.0, -2.0, 0.6, 0.9} << QList<QList<int>>{{1, 4, 1}};
    QTest::newRow("a gap before a section does not start it")
        << std::vector<double>{0.9, 0.0, 0.9, 0.4, 0.9} << QList<QList<int>>{{3, 3, 3}};
    // Only depths strictly below 0.7 count, so 0.7 itself stays outside while 0.69 forms a
    // one-point section.
    QTest::newRow("exactly the minimum is not below") << std::vector<double>{0.7, 0.69, 0.7} << QList<QList<int>>{{1, 1, 1}};
}

void TestSurvey::shallowSections()
{
    QFETCH(std::vector<double>, depths);
    QFETCH(QList<QList<int>>, sections);
    const LoadedTrack t = walk(depths);
    const std::vector<survey::ShallowSection> got = survey::shallowSections(t, 0.7);
    QCOMPARE(int(got.size()), int(sections.size()));
    double total = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const QList<int> &want = sections[qsizetype(i)];
        QCOMPARE(got[i].first, want[0]);
        QCOMPARE(got[i].last, want[1]);
        QCOMPARE(got[i].minDepthPoint, want[2]);
        // Section bounds are the chainages of the first and last shallow points, not midpoints
        // towards the neighbouring deeper points.
        QCOMPARE(got[i].from, t.chainageAt(want[0]));
        QCOMPARE(got[i].to, t.chainageAt(want[1]));
        QCOMPARE(got[i].minDepthAt, t.chainageAt(want[2]));
        QCOMPARE(got[i].minDepth, t.point(want[2]).Glub);
        total += got[i].length();
    }
    const survey::Statistics s = survey::statistics(t, 0.7);
    QCOMPARE(s.shallowLength, total);
    // The share is zero for a track of zero length rather than a division by zero.
    QCOMPARE(s.shallowShare, t.length() > 0 ? total / t.length() : 0.0);
    QVERIFY(!survey::statistics(t, 0.0).minCover); // 0 checks nothing
}

void TestSurvey::projectionAgainstBruteForce()
{
    // A fixed seed makes the random tracks the same on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> step(-0.0001, 0.0001), aside(-0.0004, 0.0004);
    for (int round = 0; round < 5; ++round) {
        TrackPoints main;
        double lat = 53.9, lng = 27.55;
        // Each step goes about 5.6 m north (0.00005 degrees) with jitter in both directions, so
        // the main track bends but keeps heading north.
        for (int i = 0; i < 400; ++i) {
            lat += 0.00005 + step(random) / 4;
            lng += step(random);
            main.push_back(at(lat, lng));
        }
        const LoadedTrack m(std::move(main), QString(), QString());
        TrackPoints other;
        for (int i = 0; i < 300; ++i) {
            // Other points are scattered up to 0.0004 degrees from a random main point (about 44 m
            // north-south, 26 m east-west), so some fall within the on-line distance and some do
            // not.
            const TrackPoint &near = m.point(int(random() % 400));
            other.push_back(at(near.Lat + aside(random), near.Lng + aside(random)));
        }
        const LoadedTrack o(std::move(other), QString(), QString());
        const std::vector<double> got = survey::projectOnto(m, o);
        int on = 0;
        for (int i = 0; i < o.count(); ++i) {
            const double want = bruteChainage(m, o.point(i));
            // projectOnto and the brute force must agree on which points are off the line, not
            // just on the chainages.
            QCOMPARE(std::isnan(got[size_t(i)]), std::isnan(want));
            if (!std::isnan(want)) {
                ++on;
                QVERIFY2(std::abs(got[size_t(i)] - want) < 0.5,
                         qPrintable(QStringLiteral("%1: %2 against %3").arg(i).arg(got[size_t(i)]).arg(want)));
            }
        }
        QVERIFY(on > 50); // the case is not empty
    }
}

void TestSurvey::projectionRules()
{
    const LoadedTrack main = walk({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}); // 100 m north
    // 24 m expressed in degrees of longitude at 53.9 degrees north, using 111320 m per degree at
    // the equator scaled by the cosine of the latitude.
    const double east24 = 24 / (111320 * std::cos(53.9 * M_PI / 180));
    TrackPoints other;
    other.push_back(at(53.9 + 0.00045, 27.55 + east24));          // 24 m aside at 50 m: on the line
    other.push_back(at(53.9 + 0.00045, 27.55 + east24 * 26 / 24)); // 26 m aside: not on it
    other.push_back(at(0, 0));                                     // no fix
    other.push_back(at(53.9 - 0.0001, 27.55));                     // 11 m before the start: 0
    const LoadedTrack o(std::move(other), QString(), QString());
    const std::vector<double> c = survey::projectOnto(main, o);
    QVERIFY(std::abs(c[0] - 50.0) < 0.2);
    QVERIFY(std::isnan(c[1]));
    QVERIFY(std::isnan(c[2]));
    // A point before the start projects onto the first segment with t clamped to 0, so its
    // chainage is exactly 0.
    QCOMPARE(c[3], 0.0);

    // walked the other way: the same chainages, descending
    TrackPoints back;
    for (int i = 10; i >= 0; --i)
        back.push_back(at(53.9 + i * 0.0000899 + 0.00001, 27.55 + 0.00002, 1.2));
    const survey::Comparison cmp = survey::compare(main, LoadedTrack(std::move(back), QString(), QString()));
    QCOMPARE(cmp.pointsOnLine, 11);
    QVERIFY(cmp.chainage.front() > cmp.chainage.back());
    // The southern end projects to about 1.11 m, and the northern end lies past the main track's
    // end and clamps to its full length, so the covered span is the length minus 1.11.
    QVERIFY(std::abs(cmp.covered - (main.length() - 1.11)) < 0.2); // both ends 1.1 m beyond the line's
    // The difference is other minus main, 1.2 - 1.0 = 0.2 at every point.
    QVERIFY(std::abs(*cmp.meanDelta - 0.2) < 1e-9);
}

void TestSurvey::depthDifference()
{
    // main depths 1.0, (none), 2.0 at 0, 10, 20 m: at 10 m the main depth is 1.5 by the line between
    const LoadedTrack main = walk({1.0, 0.0, 2.0});
    // DepthAlong interpolates the main track's depths by chainage and skips points that have no
    // reading.
    const survey::DepthAlong along(main);
    QVERIFY(std::abs(*along.at(main.chainageAt(1)) - 1.5) < 1e-3);
    QCOMPARE(*along.at(0.0), 1.0);
    // Chainages outside 0 to the track length give no depth instead of extrapolating.
    QVERIFY(!along.at(-1.0));
    QVERIFY(!along.at(main.length() + 1));
    TrackPoints other{at(53.9 + 0.0000899, 27.55, 1.8), at(53.9 + 0.0000899 * 2, 27.55, 1.0),
                      at(53.9 + 0.0000899 * 2, 27.55, 0.0)};
    const survey::Comparison c = survey::compare(main, LoadedTrack(std::move(other), QString(), QString()));
    QCOMPARE(c.pointsOnLine, 3);
    // At 10 m the other track reads 1.8 against the interpolated 1.5, giving 0.3.
    QVERIFY(std::abs(c.delta[0] - 0.3) < 1e-3);
    QVERIFY(std::abs(c.delta[1] + 1.0) < 1e-9);
    QVERIFY(std::isnan(c.delta[2])); // no reading, no difference
    // maxDelta is -1.0 rather than 0.3, so it is not the plain maximum, and the sign of the
    // difference is kept.
    QVERIFY(std::abs(*c.maxDelta + 1.0) < 1e-9);
    QVERIFY(std::abs(c.maxDeltaAt - main.length()) < 1e-6);
    // The mean skips the NaN difference: (0.3 - 1.0) / 2 = -0.35.
    QVERIFY(std::abs(*c.meanDelta + 0.35) < 1e-3);
}

void TestSurvey::texts()
{
    // Thousands are grouped with a no-break space and the decimal separator is the one set in
    // init.
    QCOMPARE(survey::fixed(1234.56, 1), u"1\u00a0234,6"_qs);
    // -0.04 rounds to zero at one decimal and is shown without a minus sign.
    QCOMPARE(survey::fixed(-0.04, 1), u"0,0"_qs);
    QCOMPARE(survey::fixed(-1234567.0, 0), u"-1\u00a0234\u00a0567"_qs);
    QCOMPARE(survey::chainageCaption(123.44), u"Пикет 123,4 м"_qs);
    QCOMPARE(survey::lengthCaption(1234.5), u"Длина 1\u00a0234,5 м"_qs);
    // 3723 s is 1 h, 2 min and 3 s; minutes and seconds are padded to two digits once hours are
    // shown, and under a minute only seconds remain.
    QCOMPARE(survey::durationText(3723), u"1 ч 02 мин 03 с"_qs);
    QCOMPARE(survey::durationText(59), u"59 с"_qs);
    QString problem;
    const auto t = readLoadedTrack(kLine, &problem);
    QVERIFY(t);
    const QString text = survey::rowsText(survey::statisticsRows(survey::statistics(*t, 0.7)));
    // The shallow share follows from the fixture: 30,63 m of 102,10 m is 30,0 %.
    for (const QString &line : {u"Длина: 102,10 м"_qs, u"Глубина наименьшая: 0,55 м на пикете 30,6 м"_qs,
                                u"Глубина средняя: 0,825 м"_qs,
                                u"Начало записи: 21.10.2024 08:30:00 UTC"_qs, u"Продолжительность: 1 мин 50 с"_qs,
                                u"Длина участков малой глубины: 30,63 м (30,0 %)"_qs, u"Частота генератора: 8 кГц"_qs})
        QVERIFY2(text.contains(line), qPrintable(text));
}

void TestSurvey::depthClasses()
{
    // below, within 0.2 m above, deeper; no reading takes the class before it (the first's at the start)
    const std::vector<double> d{0, 0.5, 0.7, 0.85, 0, 0.9, 1.4, -1};
    // 0.5 is below 0.7 (r); 0.7 and 0.85 are just above it (a); 0.9 and 1.4 are deeper (b); the
    // readings 0 and -1 copy the class before them, and the leading 0 takes the class of the first
    // reading.
    QCOMPARE(survey::depthClasses(d, 0.7), QByteArray("rraaabbb"));
    // With no minimum no classes are produced at all, not a string of one letter.
    QCOMPARE(survey::depthClasses(d, std::nullopt), QByteArray());
    // With no reading anywhere each point gets b.
    QCOMPARE(survey::depthClasses(std::vector<double>{0, 0}, 0.7), QByteArray("bb"));
}

void TestSurvey::commandLine()
{
    QFile expected(QStringLiteral(TRAVIK_FIXTURES "/survey_line.stats.txt"));
    QVERIFY(expected.open(QIODevice::ReadOnly));
    // The minimum is given with a decimal comma here and with a dot in the JSON run, so the tool
    // must accept both.
    readers::Run r = readers::run(kCli, {QStringLiteral("stats"), kLine, QStringLiteral("--min-cover"), QStringLiteral("0,7")});
    QCOMPARE(r.exitCode, 0);
    // The text output must match the fixture exactly, whitespace included.
    QCOMPARE(QString::fromUtf8(r.out), QString::fromUtf8(expected.readAll()));

    // Comparing the fixture with itself places all 11 points on the line with no depth difference.
    r = readers::run(kCli, {QStringLiteral("stats"), kLine, QStringLiteral("--json"), QStringLiteral("--min-cover"),
                            QStringLiteral("0.7"), QStringLiteral("--compare"), kLine});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o.value("length_m").toDouble(), 102.1);
    QCOMPARE(o.value("start").toString(), QStringLiteral("2024-10-21T08:30:00Z"));
    QCOMPARE(o.value("sections").toArray().size(), 2);
    QCOMPARE(o.value("sections").toArray()[0].toObject().value("length_m").toDouble(), 30.63);
    QCOMPARE(o.value("compared_points_on_line").toInt(), 11);
    QCOMPARE(o.value("depth_diff_max_m").toDouble(), 0.0);

    // refused: a minimum that is no depth, a missing file, an empty one
    QCOMPARE(readers::run(kCli, {QStringLiteral("stats"), kLine, QStringLiteral("--min-cover"), QStringLiteral("x")}).exitCode, 2);
    // A value that parses as a number is refused as well, with the same exit code 2 as a
    // non-number.
    QCOMPARE(readers::run(kCli, {QStringLiteral("stats"), kLine, QStringLiteral("--min-cover"), QStringLiteral("25")}).exitCode, 2);
    QTemporaryDir dir;
    QFile empty(dir.filePath(QStringLiteral("e.trs")));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    // The file holds only a header and a count line, with no point data.
    empty.write("[Main]\r\nDots_Count=1\r\n");
    empty.close();
    // what is wrong is said: empty, missing, not a file at all
    const QString missing = dir.filePath(QStringLiteral("gone.trs"));
    const struct {
        QString path, error;
    } refusals[] = {{empty.fileName(), u"Файл трассы пустой!!!"_qs},
                    {missing, u"Файл трассы не найден: "_qs + missing},
                    {dir.path(), u"Это не файл трассы: "_qs + dir.path()}};
    for (const auto &refused : refusals) {
        r = readers::run(kCli, {QStringLiteral("stats"), refused.path});
        // File problems exit with code 1, apart from the option errors that exit with 2, and print
        // the reason on standard error.
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(QString::fromUtf8(r.err).trimmed(), refused.error);
    }
}

// QTEST_GUILESS_MAIN runs the tests without creating a GUI application.
QTEST_GUILESS_MAIN(TestSurvey)
#include "test_survey.moc"
