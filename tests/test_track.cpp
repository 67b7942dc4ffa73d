/*
 * Tests for reading, writing and handling track files, run as a Qt Test suite. Helpers in the
 * anonymous namespaces build track text in memory. Points are compared field by field through the
 * kTrackFields table, either as written text (samePoint) or bit for bit (sameBits). The reader is
 * checked against itself: TrackFileReader's Indexed way and the block-fed TrackFileParser must
 * give identical records for the same bytes. Other tests cover description and alias files, folder
 * names, chainage against GeographicLib, LoadedTrack figures and the command-line tool. The tool
 * is run as a child process from the build folder.
 */
#include "Chainage.h"
#include "Cp1251.h"
#include "LoadedTrack.h"
#include "NumberFormat.h"
#include "ProgramFolder.h"
#include "TestFiles.h"
#include "TrackFields.h"
#include "TrackFile.h"
#include "TrackFileParser.h"
#include "TrackFolders.h"
#include "TrackText.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <GeographicLib/Geodesic.hpp>

#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

// Memory comes filled with a pattern under the address sanitizer, so that a
// point the reader leaves unzeroed shows.
#if defined(__SANITIZE_ADDRESS__)
#define TRACK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRACK_TEST_ASAN 1
#endif
#endif
#ifdef TRACK_TEST_ASAN
// The address sanitizer runtime asks for this hook's options at start-up. The fill options make
// freshly allocated memory hold a fixed non-zero byte, up to a size large enough for the biggest
// point buffers. A field the reader never writes then shows up in sameBits instead of reading as
// zero by chance.
extern "C" const char *__asan_default_options()
{
    return "malloc_fill_byte=165:max_malloc_fill_size=268435456";
}
#endif

namespace {

// A track file of `sections` point sections with Dots_Count `dots`; point i has Glub = i.
QByteArray makeTrack(int dots, int sections)
{
    // trackText supplies the [Main] header with Dots_Count and the section headers. The lambda
    // gives only each section's body, so section i carries Glub=i and Tok=1. The reader loads
    // Dots_Count minus one points, so makeTrack(4, 4) yields points 0 to 2 with Glub 0, 1 and 2.
    return trackText(dots, sections,
                     [](int i) -> QByteArray { return "Glub=" + QByteArray::number(i) + "\r\nTok=1\r\n"; });
}

// The two points of fixtures/two_points_comma.trs.
std::vector<TrackPoint> fixturePoints()
{
    // These values must reproduce the fixture byte for byte when written with a comma and read
    // back equal. Glub 2 + 350/1000.0 is 2.35, which is how the tool's export prints it. The
    // second point uses 65535 values, an exponent-sized Tok and a latitude with many digits, so
    // the writer's number formatting is exercised.
    std::vector<TrackPoint> pts(2);
    TrackPoint &a = pts[0];
    a = TrackPoint{};
    a.Hours = 8; a.Minutes = 30; a.Seconds = 0; a.Day = 21; a.Month = 10; a.Year = 14;
    a.Lat = 53.905266; a.Lng = 27.553541; a.E_Pole = 300; a.Glub = 2 + 350 / 1000.0; a.Tok = 150.5;
    a.filtr_st = 1; a.fr_sel_flag = 2; a.write_flag = 1; a.write_step = 5; a.Bat = 3700; a.H_Pole = 12000;
    a.A_Sel = 1200; a.B_Sel = 1201; a.C_Sel = 1202; a.D_Sel = 1203; a.E_Sel = 1204;
    a.A_Prom = 10; a.B_Prom = 11; a.C_Prom = 12; a.D_Prom = 13; a.E_Prom = 14;
    a.Us_Sel = 3; a.Us_Prom = 4; a.Us_Mshu = 5; a.Reserv_11 = 255;
    TrackPoint &b = pts[1];
    b = TrackPoint{};
    b.Hours = 8; b.Minutes = 30; b.Seconds = 1; b.Day = 21; b.Month = 10; b.Year = 14;
    b.Lat = 53.9052750000001; b.Lng = 27.5535; b.E_Pole = 65535; b.Glub = 0; b.Tok = 5e-5;
    b.fr_sel_flag = 2; b.write_flag = 1; b.write_step = 5;
    b.Reserv_0 = 1; b.Reserv_1 = 2; b.Reserv_2 = 3; b.Reserv_3 = 4; b.Reserv_4 = 5; b.Reserv_5 = 6;
    b.E_Prom = 65535;
    b.Reserv_6 = 6; b.Reserv_7 = 7; b.Reserv_8 = 8; b.Reserv_9 = 9; b.Reserv_10 = 10; b.Reserv_11 = 11;
    return pts;
}

// Every field to the bit: a real that differs in its last place counts.
bool sameBits(const TrackPoint &x, const TrackPoint &y)
{
    // firstDifferentField returns the table entry of the first field whose bytes differ, or null
    // when all fields match. Its name is logged so a failing comparison names the field.
    if (const TrackField *f = firstDifferentField(x, y)) {
        qWarning("field %s differs", f->fieldName);
        return false;
    }
    return true;
}

// A track as synchronisation writes it, `count` points whose numbers vary in
// length, sign and digits; then key of section k given each odd value (the
// line in its place), each odd text put in where its find first is, and a
// whole copy of section k, with Glub=99, put in before section `before` for
// each early copy {k, before}.
struct OddValue {
    // section is the Dot_ index whose line is changed, key is the field key inside that section,
    // and value replaces the whole text after the '='.
    int section;
    QByteArray key, value;
};
// The generator has a fixed seed, so every run builds the same bytes. The point count is large
// enough for the reader's quick path and its second thread. Edits are applied in three passes:
// values first, then texts, then early copies. A value aimed at a section that a text later
// duplicates therefore lands in the section written by trackFileBytes.
QByteArray oursWithOddLines(int count, const QList<OddValue> &values,
                            const QList<std::pair<QByteArray, QByteArray>> &texts = {},
                            const QList<std::pair<int, int>> &earlyCopies = {})
{
    std::vector<TrackPoint> points(size_t(count), TrackPoint{});
    std::mt19937 rng(11);
    for (int i = 0; i < count; ++i) {
        TrackPoint &p = points[size_t(i)];
        p.Hours = uint8_t(i % 24);
        p.Seconds = uint8_t(rng() % 60);
        // A latitude step of a few millionths plus noise in the twelfth decimal varies the last
        // printed digits from point to point.
        p.Lat = 53.9 + i * 0.0000017 + (rng() % 1000) * 1e-12;
        p.Lng = -27.5 - i * 0.0000013;
        p.Glub = (rng() % 40000) / 1000.0;
        // Every seventh Tok is zero, every fifth H_Pole is negative, and A_Sel alternates between
        // the 32-bit minimum and values near the maximum. Numbers thus vary in sign, length and
        // digit count.
        p.Tok = i % 7 == 0 ? 0.0 : (rng() % 9000000) / 100.0;
        p.E_Pole = int32_t(rng() % 70000);
        p.H_Pole = i % 5 == 0 ? -int32_t(rng() % 100) : int32_t(rng());
        p.Bat = 3700 - i;
        p.A_Sel = i % 3 == 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max() - i;
        p.Us_Mshu = uint8_t(rng());
    }
    QByteArray bytes = trackFileBytes(points, ',');
    for (const OddValue &odd : values) {
        const qsizetype section = bytes.indexOf("[Dot_" + QByteArray::number(odd.section) + "]\r\n");
        // The search starts at the section header, so it finds the first line with this key at or
        // after that section. Adding 2 + key length + 1 skips "\r\n", the key and "=": for "Bat"
        // at offset p, the value starts at p + 6. A failed indexOf gives -1 plus that sum, which
        // falls below section and triggers qFatal.
        const qsizetype line = bytes.indexOf("\r\n" + odd.key + "=", section) + 2 + odd.key.size() + 1;
        if (section < 0 || line < section)
            qFatal("no %s in section %d", odd.key.constData(), odd.section);
        // Everything up to the next CR LF is replaced, so the value can be empty, longer or
        // shorter than the original.
        bytes.replace(line, bytes.indexOf("\r\n", line) - line, odd.value);
    }
    for (const auto &[find, put] : texts) {
        const qsizetype at = bytes.indexOf(find);
        if (at < 0)
            qFatal("no %s", find.constData());
        bytes.replace(at, find.size(), put);
    }
    for (const auto &[k, before] : earlyCopies) {
        const qsizetype from = bytes.indexOf("[Dot_" + QByteArray::number(k) + "]\r\n");
        // The copy runs from the section header up to the next "[Dot_" header, so it holds exactly
        // one whole section.
        QByteArray copy = bytes.mid(from, bytes.indexOf("[Dot_", from + 1) - from);
        // 7 is the length of "\r\nGlub=", so glub points at the first character of the value. The
        // value is set to 99 so the copy differs from the original it precedes.
        const qsizetype glub = copy.indexOf("\r\nGlub=") + 7;
        copy.replace(glub, copy.indexOf("\r\n", glub) - glub, "99");
        bytes.insert(bytes.indexOf("[Dot_" + QByteArray::number(before) + "]\r\n"), copy);
    }
    return bytes;
}

// Fields are compared as appendTrackField writes them with a '.' separator. Two reals that print
// the same but differ in their last bits still count as equal here, which is why the write-read
// round trip uses this and not sameBits.
bool samePoint(const TrackPoint &x, const TrackPoint &y)
{
    for (const TrackField &f : kTrackFields) {
        QByteArray a, b;
        appendTrackField(a, x, f, '.');
        appendTrackField(b, y, f, '.');
        if (a != b) {
            qWarning("field %s: %s != %s", f.fieldName, a.constData(), b.constData());
            return false;
        }
    }
    return true;
}

} // namespace

// Qt Test runs every private slot as a test function. A slot named X_data supplies the rows for
// slot X, and init runs before each function.
class TestTrack : public QObject
{
    Q_OBJECT

private slots:
    // Every test starts with a comma as the decimal separator. writerMatchesFixture expects
    // writeTrackFile to produce the comma fixture under this setting.
    void init() { numfmt::setDecimalSeparator(','); }

    void fieldTableMatchesModel();
    void dotsCount_data();
    void dotsCount();
    void tooManyPointsLoadsTheFirstMax();
    void chainageAgainstTheGeodesic_data();
    void chainageAgainstTheGeodesic();
    void loadedTrackFigures();
    void missingKeyReadsZero();
    void fieldConversions_data();
    void fieldConversions();
    void takesTheLoadedPointsOnly();
    void damagedFilesLoadWhatTheyCan();
    void inOrderReadsAsTheIndex_data();
    void inOrderReadsAsTheIndex();
    void filesAsEditorsSaveThem_data();
    void filesAsEditorsSaveThem();

    void writerMatchesFixture();
    void writerFollowsSeparator();
    void writeReadRoundTrip();

    void description_data();
    void description();
    void descriptionWriteChangesOnlyInfo();
    void descriptionOnMissingFile();
    void descriptionNotWrittenOverUnreadableFile();

    void foldersAliasesAndNames();
    void frequencyLabels_data();
    void frequencyLabels();

    void cliExport();
    void cliExportRefusesWhatIsNoFile();
    void cliListNamesItsFolder();
};

// A duplicate field name would make the set smaller than the table. Strictly rising offsets rule
// out two entries for one member and any entry out of record order.
void TestTrack::fieldTableMatchesModel()
{
    // every member once
    QSet<QByteArray> names;
    for (const TrackField &f : kTrackFields)
        names.insert(f.fieldName);
    QCOMPARE(names.size(), qsizetype(kTrackFields.size()));
    // The key for H_Pole starts with a single non-ASCII byte, not the Latin letter.
    // missingKeyReadsZero and fieldConversions depend on this difference.
    QCOMPARE(QByteArray(kTrackFields[19].key), QByteArray("\xCD_Pole"));
    QCOMPARE(QByteArray(kTrackFields[19].fieldName), QByteArray("H_Pole"));
    // Table order is the order of the record's fields.
    for (size_t i = 1; i < kTrackFields.size(); ++i)
        QVERIFY(kTrackFields[i].offset > kTrackFields[i - 1].offset);
}

// Rows pin the rule that a file with Dots_Count n yields n - 1 points, and never fewer than zero.
// A missing key, a count that is not a number and an empty file all give zero, even when a [Dot_0]
// section is present.
void TestTrack::dotsCount_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("points");
    QTest::newRow("2 gives the point of section 0") << makeTrack(2, 2) << 1;
    QTest::newRow("1 is empty although a section is there") << makeTrack(1, 1) << 0;
    QTest::newRow("4 gives 3") << makeTrack(4, 4) << 3;
    QTest::newRow("0") << makeTrack(0, 3) << 0;
    QTest::newRow("negative is empty") << makeTrack(-7, 3) << 0;
    QTest::newRow("missing key") << QByteArray("[Main]\r\nInfo=\r\n[Dot_0]\r\nGlub=1\r\n") << 0;
    QTest::newRow("not a number") << QByteArray("[Main]\r\nDots_Count=abc\r\n") << 0;
    QTest::newRow("empty file") << QByteArray() << 0;
}

// Points whose index is 0 or 2 must carry Glub 0 and 2, as makeTrack wrote them, so sections are
// placed by their index. truncated() stays false because no row exceeds MaxTrackPoints.
void TestTrack::dotsCount()
{
    QFETCH(QByteArray, file);
    QFETCH(int, points);
    const TrackFileReader r = TrackFileReader::fromBytes(file);
    QCOMPARE(r.pointCount(), points);
    QVERIFY(!r.truncated());
    if (points > 0)
        QCOMPARE(r.point(0).Glub, 0.0);
    if (points > 2)
        QCOMPARE(r.point(2).Glub, 2.0);
}

// A Dots_Count far above MaxTrackPoints clamps the count and sets truncated() instead of failing.
// [Dot_99999] still lands at its index with the comma value 7,5 read as 7.5, so MaxTrackPoints
// must exceed 99999 for that check to hold.
void TestTrack::tooManyPointsLoadsTheFirstMax()
{
    QByteArray file = "[Main]\r\nDots_Count=2000000000\r\n";
    file += "[Dot_99999]\r\nGlub=7,5\r\n[Dot_100000]\r\nGlub=9\r\n";
    TrackFileReader r = TrackFileReader::fromBytes(file);
    QVERIFY(r.truncated());
    QCOMPARE(r.pointCount(), MaxTrackPoints);
    const TrackPoints points = r.takePoints();
    QCOMPARE(int(points.size()), MaxTrackPoints);
    QCOMPARE(points[99999].Glub, 7.5);
}

// Each point starts zeroed and only keys that are present fill it. Lat and Tok use comma decimals,
// which the reader accepts.
void TestTrack::missingKeyReadsZero()
{
    const TrackFileReader r = TrackFileReader::fromBytes(
        "[Main]\r\nDots_Count=2\r\n[Dot_0]\r\nLat=53,5\r\nTok=12,25\r\nH_Pole=5\r\nBat=3600\r\n");
    const TrackPoint p = r.point(0);
    QCOMPARE(p.Glub, 0.0);
    QCOMPARE(p.Lat, 53.5);
    QCOMPARE(p.Tok, 12.25);
    QCOMPARE(p.Bat, 3600);
    QCOMPARE(p.H_Pole, 0); // the key is spelled with a Cyrillic Н
    // Index 5 is past the single loaded point, and point() answers with an all-zero record rather
    // than failing.
    const TrackPoint none = r.point(5);
    QCOMPARE(none.Lat, 0.0);
}

// Expected values are the text appendTrackField writes with '.'. 8-bit fields keep the low byte:
// 300 - 256 = 44, and -1 becomes 255. Keys match in any case. A dot decimal is read even with the
// comma setting. Any value that does not parse whole as its field's type, such as "12x", "1,2,3"
// or a fraction in an integer field, reads as 0.
void TestTrack::fieldConversions_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("8-bit takes the low bits") << QByteArray("Hours=300") << "Hours" << "44";
    QTest::newRow("8-bit negative") << QByteArray("Year=-1") << "Year" << "255";
    QTest::newRow("32-bit as read") << QByteArray("E_Pole=-70000") << "E_Pole" << "-70000";
    QTest::newRow("cyrillic key any case") << QByteArray("\xED_POLE=77") << "H_Pole" << "77";
    QTest::newRow("dot read under comma") << QByteArray("Lat=53.5") << "Lat" << "53.5";
    QTest::newRow("exponent") << QByteArray("Tok=5E-5") << "Tok" << "5E-5";
    QTest::newRow("bad integer") << QByteArray("Bat=12x") << "Bat" << "0";
    QTest::newRow("bad real") << QByteArray("Glub=1,2,3") << "Glub" << "0";
    QTest::newRow("integer with fraction") << QByteArray("Day=1,5") << "Day" << "0";
    QTest::newRow("key case") << QByteArray("fr_SEL_flag=3") << "fr_sel_flag" << "3";
}

void TestTrack::fieldConversions()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, field);
    QFETCH(QString, value);
    // Dots_Count 2 loads exactly one point, section 0, which carries the single line under test.
    const TrackFileReader r = TrackFileReader::fromBytes("[Main]\r\nDots_Count=2\r\n[Dot_0]\r\n" + line + "\r\n");
    const TrackPoint p = r.point(0);
    // The field is found by its member name so the row can name any table entry. A name that
    // matches nothing ends in QFAIL.
    for (const TrackField &f : kTrackFields)
        if (field == QLatin1String(f.fieldName)) {
            QByteArray text;
            appendTrackField(text, p, f, '.');
            QCOMPARE(QString::fromLatin1(text), value);
            return;
        }
    QFAIL("no such field");
}

void TestTrack::takesTheLoadedPointsOnly()
{
    // Dots_Count 6: five points; the sixth section is never one of them
    QByteArray five = "[Main]\r\nDots_Count=6\r\n";
    // Six sections are written, but with Dots_Count 6 only indexes 0 to 4 are loaded, each with
    // Glub 100 + index.
    for (int i = 0; i < 6; ++i)
        five += "[Dot_" + QByteArray::number(i) + "]\r\nGlub=" + QByteArray::number(100 + i) + "\r\n";
    for (const auto way : {TrackFileReader::Way::InOrder, TrackFileReader::Way::Indexed}) {
        TrackFileReader r = TrackFileReader::fromBytes(five, way);
        const TrackPoints points = r.takePoints();
        QCOMPARE(int(points.size()), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(points[size_t(i)].Glub, 100.0 + i);
        QVERIFY(r.takePoints().empty()); // handed over, not copied
    }
}

void TestTrack::damagedFilesLoadWhatTheyCan()
{
    // cut in the middle of a point section
    QByteArray full = makeTrack(4, 4);
    // "[Dot_2]" plus CR LF is 9 bytes, and 12 keeps 3 more, so the file ends inside the key of the
    // third point. Point 2 exists because Dots_Count still says 4, but its Glub is missing and
    // reads 0.
    const QByteArray cut = full.left(full.indexOf("[Dot_2]") + 12);
    const TrackFileReader r = TrackFileReader::fromBytes(cut);
    QCOMPARE(r.pointCount(), 3);
    QCOMPARE(r.point(1).Glub, 1.0);
    QCOMPARE(r.point(2).Glub, 0.0);

    // an endless line, binary garbage: no crash, sensible fallbacks
    const TrackFileReader endless = TrackFileReader::fromBytes("[Main]\r\nDots_Count=3\r\nInfo=" + QByteArray(3'000'000, 'x'));
    QCOMPARE(endless.pointCount(), 2);
    QCOMPARE(endless.description().size(), 2047);
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        QByteArray junk(4096, Qt::Uninitialized);
        for (char &c : junk)
            c = char(rng() % 8 == 0 ? "[]=\r\n"[rng() % 5] : rng());
        const TrackFileReader g = TrackFileReader::fromBytes("[Main]\r\nDots_Count=50\r\n" + junk);
        for (int i = 0; i < g.pointCount(); ++i)
            (void)g.point(i);
    }
}

// Each row's file and expected point count serve as the reference for the Indexed reader. The test
// then checks that every other way of reading gives identical records.
void TestTrack::inOrderReadsAsTheIndex_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("points");
    QByteArray ours = makeTrack(5, 5);
    QTest::newRow("ours") << ours << 4;
    QTest::newRow("first section and first key win")
        << QByteArray("[Main]\r\nDots_Count=3\r\n[Dot_0]\r\nGlub=1\r\nglub=2\r\n[dot_0]\r\nGlub=3\r\n"
                      "[Dot_1]\r\nTok=4\r\n[Main]\r\nDots_Count=9\r\n") << 2;
    QTest::newRow("keys out of order, blanks, quotes")
        << QByteArray("[ Main ]\r\n Info = \"x\" \r\nDots_Count=3\r\n[Dot_1]\r\nTok=2\r\n Glub = '5,5' \r\n"
                      "[Dot_0]\r\nLat=53.9\r\n") << 2;
    QTest::newRow("names that are not indexes")
        << QByteArray("[Main]\r\nDots_Count=4\r\n[Dot_01]\r\nGlub=9\r\n[Dot_+1]\r\nGlub=9\r\n[Dot_1]\r\nGlub=1\r\n"
                      "[Dot_2\r\nGlub=2\r\n") << 3;
    QTest::newRow("points before their count")
        << QByteArray("[Dot_0]\r\nGlub=7\r\n[Main]\r\nDots_Count=2\r\n") << 1;
    QTest::newRow("no main") << QByteArray("[Dot_0]\r\nGlub=7\r\n") << 0;
    QTest::newRow("endless line") << QByteArray("[Main]\r\nDots_Count=2\r\n[Dot_0]\r\nGlub=") + QByteArray(300000, '1') << 1;
    // Large files of ours, which the reader takes apart its quick way and in
    // two threads, with lines here and there that only the general rules
    // read right.
    QTest::newRow("ours, large") << oursWithOddLines(3000, {}) << 2999;
    // These edits put integers past 8 and 32 bits, stray signs and separators, exponents, blanks
    // and quotes, and reals with more digits than a double keeps, into sections of a large file.
    // The row fixes no value for them. The block-fed parser must only produce the same bits as the
    // Indexed reader.
    QTest::newRow("ours, odd numbers in place")
        << oursWithOddLines(3000, {{40, "Hours", "+16"},
                                   {41, "Hours", "0000000000017"},
                                   {42, "Bat", "4294967296"},
                                   {43, "Bat", "-2147483649"},
                                   {44, "Bat", "2147483648"},
                                   {45, "Bat", "-2147483648"},
                                   {46, "Hours", "-"},
                                   {47, "Hours", "1e1"},
                                   {48, "Hours", "-1"},
                                   {49, "Hours", "256"},
                                   {50, "Minutes", "00"},
                                   {51, "Hours", ":"}, // next to the digits
                                   {53, "Lat", "18446744073709551617"}, // 2^64 + 1
                                   {54, "Bat", "18446744073709551617"},
                                   {52, "Day", "/"},
                                   {900, "Hours", "12 "},
                                   {1200, "Hours", "\"0\""},
                                   {2998, "Hours", "\t22"},
                                   {80, "Lat", "53.123456789012345678"},
                                   {81, "Lat", "9007199254740993"},
                                   {82, "Lat", "9007199254740992"},
                                   {83, "Lat", "0.0000000000000000000001"},
                                   {84, "Lat", "0.00000000000000000000001"},
                                   {85, "Lat", "5."},
                                   {86, "Lat", ".5"},
                                   {87, "Lat", "-0"},
                                   {88, "Lat", "-0,0"},
                                   {89, "Lat", "0.1234567890123456789"},
                                   {90, "Lat", "12345678901234567890"},
                                   {91, "Lat", "1,5,5"},
                                   {92, "Lat", "1E-5"},
                                   {93, "Lat", "-"},
                                   {94, "Lat", ""},
                                   {95, "Lat", "0.30000000000000004"},
                                   {96, "Lat", "2.2250738585072014"},
                                   {97, "Lng", "-179.99999999999999"},
                                   {98, "Lat", "42.968112278371893"}, // more digits than a double holds
                                   {99, "Lng", "58666727966.2255170"},
                                   {1040, "Bat", "+1"}, // the sections there come twice: see below
                                   {1330, "Bat", "+1"},
                                   {1620, "Bat", "+1"},
                                   {704, "Bat", "+1"},
                                   {713, "Bat", "+1"},
                                   {2999, "Glub", "7,25"}},
                            // a point section that comes again later, unfinished: its first
                            // time wins, and nothing of the second reaches the point
                            {{"[Dot_1000]", "[Dot_1040]\r\nGlub=77\r\n[Dot_1000]"},
                             {"[Dot_1300]", "[Dot_1330]\r\nGlub=77\r\n[Dot_1300]"},
                             {"[Dot_1600]", "[Dot_1620]\r\nGlub=77\r\n[Dot_1600]"},
                             {"[Dot_700]", "[Dot_704]\r\nGlub=77\r\n[Dot_700]"},
                             {"[Dot_710]", "[Dot_713]\r\nGlub=77\r\n[Dot_710]"}})
        << 2999;
    // The edits cover a key in another case, an unknown key, a repeated key and a changed key
    // order. They also cover sections out of order, names that are not plain indexes, a comment
    // after a header, an index beyond the count, a second [Main] and a blank line. The count stays
    // 2999 because the first [Main] governs.
    QTest::newRow("ours, odd keys and sections")
        << oursWithOddLines(3000, {},
                            {{"[Dot_60]\r\nHours=12\r\nMinutes", "[Dot_60]\r\nHours=12\r\nminutes"},
                             {"[Dot_70]\r\nHours=22\r\nMinutes", "[Dot_70]\r\nHours=22\r\nMinutez"},
                             {"[Dot_71]\r\nHours=23\r\n", "[Dot_71]\r\nHours=23\r\nHours=5\r\n"},
                             {"[Dot_72]\r\nHours=0\r\n", "[Dot_72]\r\nLat=1\r\nHours=0\r\n"},
                             {"[Dot_100]", "[Dot_2500]\r\nGlub=77\r\n[Dot_100]"},
                             {"[Dot_1500]", "[Dot_1499]\r\nGlub=88\r\n[Dot_1500]"},
                             {"[Dot_1700]", "[Dot_01700]"},
                             {"[Dot_1800]", "[dot_1800]"},
                             {"[Dot_1900]", " [Dot_1900]"},
                             {"[Dot_2000]", "[Dot_2000] ; note"},
                             {"[Dot_2100]", "[Dot_99999]\r\nGlub=5\r\n[Dot_2100]"},
                             {"[Dot_2200]", "[Main]\r\nDots_Count=5\r\n[Dot_2200]"},
                             {"[Dot_2400]\r\n", "[Dot_2400]\r\nFoo=1\r\n\r\n"}},
                            // whole sections of ours that come again later: the first wins
                            {{705, 702}, {716, 710}, {1050, 1000}, {1390, 1300}, {1690, 1600}, {2350, 2351}})
        << 2999;
    // lf turns every CR LF into a bare LF. cr changes only the second half, so one file switches
    // line ends midway.
    QByteArray lf = oursWithOddLines(3000, {}), cr = lf;
    lf.replace("\r\n", "\n");
    QTest::newRow("ours, LF") << lf << 2999;
    const qsizetype middle = cr.indexOf("[Dot_1500]");
    // mid returns a copy, so replace works on that copy. The first half of cr keeps its CR LF.
    cr.replace(middle, cr.size() - middle, cr.mid(middle).replace("\r\n", "\r"));
    QTest::newRow("ours, CR alone from the middle on") << cr << 2999;
}

// A path-constructed reader is used alongside the parser so that the file-reading route is
// compared too. Its own way of reading is chosen by the reader.
void TestTrack::inOrderReadsAsTheIndex()
{
    // the one pass in file order, fed in blocks cut anywhere, reads what the index reads
    QFETCH(QByteArray, file);
    QFETCH(int, points);
    const TrackFileReader indexed = TrackFileReader::fromBytes(file, TrackFileReader::Way::Indexed);
    QCOMPARE(indexed.pointCount(), points);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.trs"));
    QVERIFY(writeFile(path, file));
    const TrackFileReader fromFile(path);
    // Blocks cut anywhere; with a second thread from the default block size on,
    // and with it taking part of every block.
    const bool large = file.size() > 100000;
    for (const int block : {1, 2, 3, 7, 64, 4099, 65536, 1 << 20}) {
        if (large && block < 64)
            continue; // a byte at a time over megabytes adds nothing
        // kShareBytes lets the parser start its helper only once enough input has come. 0 makes
        // the helper take part from the first block, so both start-up paths are compared.
        for (const qsizetype shareFrom : {TrackFileParser::kShareBytes, qsizetype(0)}) {
            TrackFileParser parser(false, shareFrom);
            for (qsizetype pos = 0; pos < file.size(); pos += block)
                parser.feed(QByteArrayView(file).sliced(pos, qMin<qsizetype>(block, file.size() - pos)));
            parser.finish();
            // A parser that reports needsIndex has given up on the single pass. Its result is not
            // compared, since the reader would use the index for such a file.
            if (parser.needsIndex())
                continue; // read through the index anyway
            const TrackPoints got = parser.takePoints();
            QCOMPARE(parser.dotsCount(), indexed.dotsCount());
            // every point the file has, the last section's too
            QCOMPARE(qsizetype(got.size()), qBound(0, indexed.dotsCount(), MaxTrackPoints));
            for (int i = 0; i < int(got.size()); ++i)
                QVERIFY2(sameBits(got[size_t(i)], indexed.point(i)),
                         qPrintable(QStringLiteral("block %1, shared from %2, point %3").arg(block).arg(shareFrom).arg(i)));
            const QByteArray tag = QTest::currentDataTag();
            if ((tag == "ours, large" || tag == "ours, LF") && block >= 4099) {
                // the quick way and the helper's part were used, not only the general rules
                QVERIFY(parser.quickSections() > 0);
                // The helper can take part only when it was started: either from the first byte,
                // or by blocks at least kShareBytes long.
                if (shareFrom == 0 || block >= TrackFileParser::kShareBytes)
                    QVERIFY2(parser.sharedSections() > 0, qPrintable(QStringLiteral("block %1").arg(block)));
            }
        }
    }
    QCOMPARE(fromFile.pointCount(), points);
    QCOMPARE(fromFile.description(), indexed.description());
    // The loop includes index points, one past pointCount. point() still answers there, as
    // writerMatchesFixture shows for the last section, so that record is compared as well.
    for (int i = 0; i <= points; ++i)
        QVERIFY(sameBits(fromFile.point(i), indexed.point(i)));
}

// Every row has the same content: Dots_Count 3, two sections and a Windows-1251 Info. Only line
// ends, a byte-order mark and UTF-8 encoding differ, so the reader must detect each form and give
// the same points and description.
void TestTrack::filesAsEditorsSaveThem_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("description");
    // as synchronisation writes it: Windows-1251, CR LF
    const QByteArray ours = "[Main]\r\nDots_Count=3\r\nInfo=\xD2\xF0\xF3\xE1\xE0\r\n"
                            "[Dot_0]\r\nGlub=1,5\r\n\xCD_Pole=7\r\n[Dot_1]\r\nGlub=2\r\n\xCD_Pole=8\r\n";
    // The UTF-8 rows are built by decoding the Windows-1251 bytes and re-encoding them, so they
    // carry the same text.
    const QByteArray utf8 = cp1251::decode(ours).toUtf8();
    QByteArray lf = ours, cr = ours;
    lf.replace("\r\n", "\n");
    cr.replace("\r\n", "\r");
    QTest::newRow("as written") << ours << u"Труба"_qs;
    QTest::newRow("LF") << lf << u"Труба"_qs;
    QTest::newRow("CR only") << cr << u"Труба"_qs;
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF") + ours << u"Труба"_qs;
    QTest::newRow("UTF-8") << utf8 << u"Труба"_qs;
    QTest::newRow("UTF-8 with mark, LF") << QByteArray("\xEF\xBB\xBF") + QByteArray(utf8).replace("\r\n", "\n")
                                         << u"Труба"_qs;
}

// Reading through a file path, not fromBytes, covers the reader's file route for each encoding and
// line-end form.
void TestTrack::filesAsEditorsSaveThem()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, description);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.trs"));
    QVERIFY(writeFile(path, file));
    const TrackFileReader r(path);
    QCOMPARE(r.pointCount(), 2);
    QCOMPARE(r.point(0).Glub, 1.5);
    QCOMPARE(r.point(0).H_Pole, 7);
    QCOMPARE(r.point(1).H_Pole, 8);
    QCOMPARE(r.description(), description);
}

// The writer must match the fixture exactly, both in memory and on disk. Reading the fixture back
// must give the same records as written text, the second one through point(1) beyond pointCount.
void TestTrack::writerMatchesFixture()
{
    const std::vector<TrackPoint> pts = fixturePoints();
    const QByteArray expected = readAll(QStringLiteral(TRAVIK_FIXTURES "/two_points_comma.trs"));
    QVERIFY(!expected.isEmpty());
    QCOMPARE(trackFileBytes(pts, ','), expected);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("21_10_14_08_30_00.trs"));
    QVERIFY(writeTrackFile(path, pts));
    QCOMPARE(readAll(path), expected);
    // and the fixture reads back into the same records
    const TrackFileReader r(QStringLiteral(TRAVIK_FIXTURES "/two_points_comma.trs"));
    QCOMPARE(r.pointCount(), 1); // Dots_Count 2: the last section is never loaded
    QVERIFY(samePoint(r.point(0), pts[0]));
    QVERIFY(samePoint(r.point(1), pts[1]));
}

// Replacing every comma in the fixture gives the expected dot file. The fixture therefore holds
// commas only as decimal separators.
void TestTrack::writerFollowsSeparator()
{
    const std::vector<TrackPoint> pts = fixturePoints();
    QByteArray expected = readAll(QStringLiteral(TRAVIK_FIXTURES "/two_points_comma.trs"));
    expected.replace(',', '.');
    QCOMPARE(trackFileBytes(pts, '.'), expected);
}

// 20000 points span several of the reader's blocks. Each field is filled through its table offset
// and kind, so any field added to the table is covered without changing the test.
void TestTrack::writeReadRoundTrip()
{
    std::mt19937 rng(3);
    // Several of the reader's blocks, each shared with its second thread.
    constexpr int kCount = 20000;
    std::vector<TrackPoint> pts(kCount);
    for (TrackPoint &p : pts) {
        // Only the bytes named by the table are written. Any padding keeps the zero from
        // value-initialisation.
        unsigned char *raw = reinterpret_cast<unsigned char *>(&p);
        for (const TrackField &f : kTrackFields) {
            if (f.kind == TrackField::U8) {
                raw[f.offset] = static_cast<unsigned char>(rng());
            } else if (f.kind == TrackField::I32) {
                // Integers are kept within 0 to 65535, and reals are at most 99.999 plus up to 999
                // billionths. For example, 12345 and 678 give 12.345000678.
                const int32_t v = int32_t(rng() % 65536);
                std::memcpy(raw + f.offset, &v, 4);
            } else {
                const double v = double(rng() % 100000) / 1000.0 + double(rng() % 1000) * 1e-9;
                std::memcpy(raw + f.offset, &v, 8);
            }
        }
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.trs"));
    QVERIFY(writeTrackFile(path, pts));
    const TrackFileReader r(path);
    QCOMPARE(r.dotsCount(), kCount);
    QCOMPARE(r.pointCount(), kCount - 1);
    // writeTrackFile writes an empty Info line, which reads back as an empty description and not
    // as the default text of the "absent" row.
    QCOMPARE(r.description(), QString());
    const TrackFileReader indexed = TrackFileReader::fromBytes(readAll(path), TrackFileReader::Way::Indexed);
    for (int i = 0; i < kCount; ++i) {
        QVERIFY2(samePoint(r.point(i), pts[size_t(i)]), qPrintable(QString::number(i)));
        QVERIFY2(sameBits(r.point(i), indexed.point(i)), qPrintable(QString::number(i)));
    }
}

// A missing Info key yields a default text, while an empty Info yields an empty string. 1100
// two-byte characters make 2200 bytes and are kept whole. 3000 of them come back as the first 2047
// characters, so the length limit counts characters and the cut never splits a UTF-8 sequence.
void TestTrack::description_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("text");
    QTest::newRow("absent") << QByteArray("[Main]\r\nDots_Count=3\r\n") << u"Описание файла"_qs;
    QTest::newRow("empty") << QByteArray("[Main]\r\nDots_Count=3\r\nInfo=\r\n") << QString();
    QTest::newRow("cyrillic") << cp1251::encode(u"[Main]\r\nInfo=Газопровод, участок 3\r\n") << u"Газопровод, участок 3"_qs;
    // longer than 2047 bytes, not characters: whole, or cut between characters, and still UTF-8
    QTest::newRow("long UTF-8") << "[Main]\r\nInfo=" + u"Ж"_qs.repeated(1100).toUtf8() + "\r\n" << u"Ж"_qs.repeated(1100);
    QTest::newRow("too long UTF-8") << "[Main]\r\nInfo=" + u"Ж"_qs.repeated(3000).toUtf8() + "\r\n" << u"Ж"_qs.repeated(2047);
}

// The full reader and readTrackDescription on a saved file must give the same description for
// every row.
void TestTrack::description()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, text);
    QCOMPARE(TrackFileReader::fromBytes(file).description(), text);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.trs")), file));
    QCOMPARE(readTrackDescription(dir.filePath(QStringLiteral("a.trs"))), text);
}

// The expected bytes are the fixture with only its empty Info line filled with the Windows-1251
// text. The file count, hidden files included, shows no temporary or backup file is left beside
// it.
void TestTrack::descriptionWriteChangesOnlyInfo()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.trs"));
    const QByteArray before = readAll(QStringLiteral(TRAVIK_FIXTURES "/two_points_comma.trs"));
    QVERIFY(writeFile(path, before));
    QVERIFY(writeTrackDescription(path, u"Кабель 10 кВ"_qs));
    QByteArray expected = before;
    expected.replace("Info=\r\n", "Info=\xCA\xE0\xE1\xE5\xEB\xFC 10 \xEA\xC2\r\n");
    QCOMPARE(readAll(path), expected);
    QCOMPARE(readTrackDescription(path), u"Кабель 10 кВ"_qs);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// With no file at the path, the writer creates a minimal one holding just the [Main] section and
// Info, with CR LF line ends.
void TestTrack::descriptionOnMissingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gone.trs"));
    QVERIFY(writeTrackDescription(path, u"x"_qs));
    QCOMPARE(readAll(path), QByteArray("[Main]\r\nInfo=x\r\n"));
}

// The write must fail with the message on its error output, and the folder must still be a folder.
void TestTrack::descriptionNotWrittenOverUnreadableFile()
{
    QTemporaryDir dir;
    // a folder where the track file should be: it cannot be read, and nothing replaces it
    const QString path = dir.filePath(QStringLiteral("odd.trs"));
    QVERIFY(QDir().mkdir(path));
    QString error;
    QVERIFY(!writeTrackDescription(path, u"x"_qs, &error));
    QCOMPARE(error, QStringLiteral("Unable to write to %1").arg(path));
    QVERIFY(QFileInfo(path).isDir());
}

// setProgramFolder changes state shared by every call below. It is reset at the end so later tests
// do not see the temporary folder once it is deleted.
void TestTrack::foldersAliasesAndNames()
{
    QTemporaryDir dir;
    setProgramFolder(dir.path());
    QCOMPARE(tracesFolder(), dir.path() + QStringLiteral("/Traces"));
    const QString folder = trackFolder(QStringLiteral("0123456789"));
    QCOMPARE(folder, dir.path() + QStringLiteral("/Traces/0123456789"));
    QCOMPARE(previewPicture(folder + QStringLiteral("/05_03_15_12_00_00.trs")),
             folder + QStringLiteral("/05_03_15_12_00_00.trs.jpg"));
    QVERIFY(QDir().mkpath(folder));
    // A missing alias file, or one without a Name key, reads as "Null". writeAlias adds Name after
    // the keys already there and encodes the file in Windows-1251.
    QCOMPARE(readAlias(folder), QStringLiteral("Null"));
    QVERIFY(writeFile(aliasFilePath(folder), "[Main]\r\nOther=1\r\n"));
    QCOMPARE(readAlias(folder), QStringLiteral("Null"));
    QVERIFY(writeAlias(folder, u"Участок «Север»"_qs));
    QCOMPARE(readAlias(folder), u"Участок «Север»"_qs);
    QCOMPARE(readAll(aliasFilePath(folder)), cp1251::encode(u"[Main]\r\nOther=1\r\nName=Участок «Север»\r\n"));
    setProgramFolder(QString());
}

// Flags 0 to 4 each have a caption. Any other flag gives no value, which value_or turns into an
// empty string for the comparison.
void TestTrack::frequencyLabels_data()
{
    QTest::addColumn<int>("flag");
    QTest::addColumn<QString>("caption");
    QTest::newRow("0") << 0 << u"0,5 кГц"_qs;
    QTest::newRow("1") << 1 << u"2 кГц"_qs;
    QTest::newRow("2") << 2 << u"8 кГц"_qs;
    QTest::newRow("3") << 3 << u"33 кГц"_qs;
    QTest::newRow("4") << 4 << u"58 кГц"_qs;
    QTest::newRow("5") << 5 << QString();
    QTest::newRow("255") << 255 << QString();
}

void TestTrack::frequencyLabels()
{
    QFETCH(int, flag);
    QFETCH(QString, caption);
    QCOMPARE(frequencyLabel(flag).value_or(QString()), caption);
}

// The tool runs as a separate process, so the decimal separator set by init does not reach it. Its
// CSV shows dot decimals. The fixture's Dots_Count 2 gives one data row.
void TestTrack::cliExport()
{
    const QString cli = QStringLiteral(TRAVIK_BIN_DIR "/travik-cli");
    QTemporaryDir dir;
    QProcess p;
    p.start(cli, {QStringLiteral("export"), QStringLiteral(TRAVIK_FIXTURES "/two_points_comma.trs")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    QCOMPARE(lines.size(), 3); // header, one point, and the end after the last LF
    QCOMPARE(lines[0].left(40), QByteArray("Hours,Minutes,Seconds,Day,Month,Year,Lat"));
    QVERIFY(lines[0].contains(",Bat,H_Pole,Reserv_0,"));
    // 44 commas mean 45 columns, one per record field in table order, ending with the reserved
    // fields.
    QCOMPARE(lines[0].count(','), 44);
    QCOMPARE(lines[1], QByteArray("8,30,0,21,10,14,53.905266,27.553541,300,2.35,150.5,1,0,2,0,0,1,5,3700,12000,"
                                  "0,0,0,0,0,0,1200,1201,1202,1203,1204,10,11,12,13,14,3,4,5,0,0,0,0,0,255"));
    QVERIFY(lines[2].isEmpty());

    const QString out = dir.filePath(QStringLiteral("out.csv"));
    p.start(cli, {QStringLiteral("export"), QStringLiteral(TRAVIK_FIXTURES "/two_points_comma.trs"),
                  QStringLiteral("-o"), out});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(readAll(out).count('\n'), 2);

    const QString empty = dir.filePath(QStringLiteral("empty.trs"));
    // Dots_Count 1 loads no points. The tool must treat that as an empty track: exit code 1, the
    // message on standard error and nothing on standard output.
    QVERIFY(writeFile(empty, "[Main]\r\nDots_Count=1\r\n[Dot_0]\r\nGlub=1\r\n"));
    p.start(cli, {QStringLiteral("export"), empty});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()).trimmed(), u"Файл трассы пустой!!!"_qs);
    QVERIFY(p.readAllStandardOutput().isEmpty());

    p.start(cli, {QStringLiteral("export"), dir.filePath(QStringLiteral("missing.trs"))});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);

    // No arguments, a missing file name, an unknown command and an extra argument are all usage
    // errors. Each gives exit code 2 and a message starting with "usage:".
    for (const QStringList &bad : {QStringList{}, QStringList{QStringLiteral("export")},
                                   QStringList{QStringLiteral("frobnicate")},
                                   QStringList{QStringLiteral("export"), QStringLiteral("a"), QStringLiteral("b")}}) {
        p.start(cli, bad);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().startsWith("usage:"));
    }
}

namespace {

// Bytes as printf(1) octal escapes, for a shell to hand over unchanged.
QByteArray octal(const QByteArray &bytes)
{
    // Each byte becomes a backslash and three octal digits, for example '/' (47) becomes "\057".
    // printf turns the escape back into that exact byte whatever the locale.
    QByteArray out;
    for (const char c : bytes)
        out += "\\" + QByteArray::number(static_cast<unsigned char>(c), 8).rightJustified(3, '0');
    return out;
}

} // namespace

// The FIFO must be refused without being opened for reading, or the tool would block waiting for a
// writer. The 10-second waits would then fail the test. Each message is the fixed text followed by
// the name exactly as given.
void TestTrack::cliExportRefusesWhatIsNoFile()
{
    // neither a device nor a FIFO is read (nor waited on), nor replaced as output;
    // the message says what is wrong with the name
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.trs"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString cli = QStringLiteral(TRAVIK_BIN_DIR "/travik-cli");
    const QString notFound = u"Файл трассы не найден: "_qs, notTrack = u"Это не файл трассы: "_qs;
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/dev/zero"), notTrack},
        {fifo, notTrack},
        {dir.path(), notTrack},
        {dir.filePath(QStringLiteral("missing.trs")), notFound},
        {dir.filePath(QStringLiteral("missing/a.trs")), notFound},
    };
    for (const auto &[input, message] : cases) {
        QProcess p;
        p.start(cli, {QStringLiteral("export"), input});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()).trimmed(), message + input);
    }
    // a name that is not UTF-8 (Windows-1251 here) is opened by its own bytes
    const QByteArray raw = QFile::encodeName(dir.path()) + "/\xD2\xF0\xE0\xF1\xF1\xE0.trs";
    const QByteArray track = readAll(QStringLiteral(TRAVIK_FIXTURES "/two_points_comma.trs"));
    // O_EXCL makes creation fail if the name already exists, so the test writes a file of its own.
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, track.constData(), size_t(track.size())), ssize_t(track.size()));
    ::close(fd);
    const QByteArray missing = QFile::encodeName(dir.path()) + "/\xD2\xF0.trs";
    QProcess sh; // the arguments as bytes: QProcess would pass them as UTF-8
    // Inside the shell, $0 is the tool and $1 and $2 are the escaped names. printf turns them into
    // raw bytes for the two exports, and each exit code is echoed after its output.
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("\"$0\" export \"$(printf \"$1\")\"; "
                                                                             "echo \"rc=$?\"; "
                                                                             "\"$0\" export \"$(printf \"$2\")\"; echo \"rc=$?\""),
                                         cli, QString::fromLatin1(octal(raw)), QString::fromLatin1(octal(missing))});
    QVERIFY(sh.waitForFinished(10000));
    const QByteArray out = sh.readAllStandardOutput();
    // The first export must print the fixture's data row and exit 0. The second, for a missing raw
    // name, must exit 1, so the output ends with "rc=1".
    QVERIFY2(out.contains("\n8,30,0,21,10,14,53.905266,27.553541,") && out.contains("rc=0\n") && out.endsWith("rc=1\n"),
             out.constData());
    const QString err = QString::fromUtf8(sh.readAllStandardError()).trimmed();
    QVERIFY2(err.startsWith(notFound) && !err.contains(u'\n'), qPrintable(err));
    QProcess p;
    // Writing to /dev/null is accepted as output. The stat check afterwards shows the device is
    // still a character device, not replaced by a regular file.
    p.start(cli, {QStringLiteral("export"), QStringLiteral(TRAVIK_FIXTURES "/two_points_comma.trs"), QStringLiteral("-o"),
                  QStringLiteral("/dev/null")});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    struct stat st;
    QCOMPARE(stat("/dev/null", &st), 0);
    QVERIFY(S_ISCHR(st.st_mode));
}

namespace {

using Positions = QList<QPointF>; // x: latitude, y: longitude; (0, 0): no fix

// Builds a point that has only a position, with every other field zero. (0, 0) stays the no-fix
// value.
TrackPoint at(QPointF latLng)
{
    TrackPoint p{};
    p.Lat = latLng.x();
    p.Lng = latLng.y();
    return p;
}

} // namespace

void TestTrack::chainageAgainstTheGeodesic_data()
{
    QTest::addColumn<Positions>("positions");
    // The lambda returns n points starting at from, advancing by step each time. When out is
    // given, the points are appended to it, which lets the jump row join two lines.
    const auto line = [](QPointF from, QPointF step, int n, Positions out = {}) {
        for (int i = 0; i < n; ++i)
            out << from + step * i;
        return out;
    };
    QTest::newRow("north, 5 m steps") << line({50, 10}, {0.000045, 0}, 400);
    QTest::newRow("east at 60 degrees") << line({60, 30}, {0, 0.0001}, 400);
    Positions zigzag;
    for (int i = 0; i < 1000; ++i)
        zigzag << QPointF(-33.9 + (i / 2) * 0.000009, 18.4 + (i % 2) * 0.0000108);
    QTest::newRow("zig-zag of 1 m steps") << zigzag;
    Positions gaps = line({53.9, 27.55}, {0.00003, 0.00004}, 50);
    // Points 0, 1, 20, 21, 22 and 49 become (0, 0), giving gaps at the start, in the middle and at
    // the end.
    gaps[0] = gaps[1] = gaps[20] = gaps[21] = gaps[22] = gaps[49] = QPointF();
    QTest::newRow("no fix at the start, in the middle, at the end") << gaps;
    Positions jump = line({53.9, 27.55}, {0.00003, 0.00004}, 20);
    jump = line({54.35, 27.55}, {0.00003, 0.00004}, 20, jump);
    QTest::newRow("a jump of 50 km") << jump;
    // Longitudes from 179.998 pass 180 after 40 steps of 0.00005. The test wraps them below, so
    // the track crosses from +180 to -180.
    QTest::newRow("over the antimeridian") << line({-16.5, 179.998}, {0.00001, 0.00005}, 80);
    QTest::newRow("near the pole") << line({89.9, 0}, {0.0001, 3}, 60);
    QTest::newRow("one point") << Positions{{53.9, 27.55}};
}

// The reference sums WGS84 geodesic distances between consecutive points with a position. A point
// without one carries the total reached so far, and chainage::along must match that at every
// index.
void TestTrack::chainageAgainstTheGeodesic()
{
    QFETCH(Positions, positions);
    std::vector<TrackPoint> points;
    for (const QPointF &p : positions) {
        TrackPoint t = at(p);
        // Wraps the line's longitudes back into range, for example 180.0005 becomes -179.9995.
        if (t.Lng > 180)
            t.Lng -= 360;
        points.push_back(t);
    }
    const std::vector<double> chainage = chainage::along(points);
    QCOMPARE(chainage.size(), points.size());
    const GeographicLib::Geodesic &wgs84 = GeographicLib::Geodesic::WGS84();
    double reference = 0;
    const TrackPoint *last = nullptr;
    for (size_t i = 0; i < points.size(); ++i) {
        const TrackPoint &p = points[i];
        if (hasPosition(p)) {
            if (last) {
                double s12 = 0;
                wgs84.Inverse(last->Lat, last->Lng, p.Lat, p.Lng, s12);
                reference += s12;
            }
            last = &p;
        }
        // within a millimetre a kilometre, whatever the steps
        const double tolerance = 1e-6 * reference + 1e-9;
        QVERIFY2(std::abs(chainage[i] - reference) <= tolerance,
                 qPrintable(QStringLiteral("point %1: %2 against %3").arg(i).arg(chainage[i], 0, 'f', 6).arg(reference, 0, 'f', 6)));
    }
}

void TestTrack::loadedTrackFigures()
{
    TrackPoints points;
    // Only points 1 and 3 have a usable position. Points 0 and 2 are (0, 0) and point 4 has
    // latitude 91, so the bounds come from points 1 and 3 alone.
    for (const QPointF p : {QPointF(), QPointF(53.9, 27.5), QPointF(), QPointF(53.95, 27.45), QPointF(91, 0)})
        points.push_back(at(p));
    const LoadedTrack t(std::move(points), QStringLiteral("/a.trs"), QStringLiteral("d"));
    QCOMPARE(t.count(), 5);
    QCOMPARE(t.pointsWithoutPosition(), 3); // no fix twice, and a latitude past the pole
    QVERIFY(t.bounds());
    QCOMPARE(t.bounds()->south, 53.9);
    QCOMPARE(t.bounds()->north, 53.95);
    QCOMPARE(t.bounds()->west, 27.45);
    QCOMPARE(t.bounds()->east, 27.5);
    // Chainage stays 0 up to and including the first fix at point 1. It starts counting at point
    // 3, about 6 to 7 km away, and length() equals that because point 4 adds nothing.
    QCOMPARE(t.chainageAt(0), 0.0);
    QCOMPARE(t.chainageAt(1), 0.0);
    QCOMPARE(t.chainageAt(2), 0.0);
    QVERIFY(t.chainageAt(3) > 6000 && t.chainageAt(3) < 7000);
    QCOMPARE(t.length(), t.chainageAt(3));
    // A default LoadedTrack has no points, so it has no bounds and a length of 0.
    QVERIFY(!LoadedTrack().bounds());
    QCOMPARE(LoadedTrack().length(), 0.0);
}

void TestTrack::cliListNamesItsFolder()
{
    QTemporaryDir dir;
    const QString cli = QStringLiteral(TRAVIK_BIN_DIR "/travik-cli");
    // The lambda returns the tool's standard output, or an empty string if the process times out
    // or exits non-zero, so any failure shows as a mismatch.
    auto list = [&] {
        QProcess p;
        p.start(cli, {QStringLiteral("list"), QStringLiteral("--program-folder"), dir.path()});
        return p.waitForFinished(10000) && p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
    };
    const QString none = u"Нет сохранённых трасс в папке "_qs + dir.filePath(QStringLiteral("Traces")) + '\n';
    QCOMPARE(list(), none); // no folder of tracks yet
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Traces/A000000001"))));
    // A folder without tracks is listed with its alias, "Null" by default, and the tool still
    // prints the no-tracks line after it.
    QCOMPARE(list(), QStringLiteral("A000000001\tNull\n") + none); // an instrument without tracks
    QVERIFY(writeFile(dir.filePath(QStringLiteral("Traces/A000000001/05_03_15_12_00_00.trs")), makeTrack(3, 3)));
    const QString one = list();
    // Once a track exists, it is listed under its folder, indented by two spaces and followed by a
    // tab. The no-tracks line must then be absent.
    QVERIFY2(one.startsWith(QStringLiteral("A000000001\tNull\n  05_03_15_12_00_00.trs\t")) && !one.contains(none),
             qPrintable(one));
}

// QTEST_GUILESS_MAIN supplies main with a QCoreApplication, enough for the QProcess and file
// tests. The moc include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestTrack)
#include "test_track.moc"
