/*
 * Tests the survey report PDF, mostly end to end. cli runs the travik-cli binary under a chosen
 * locale, and the helpers read the resulting PDF back with pdftotext, pdfinfo, pdftoppm and
 * pdffonts. The figures in the report are checked against the same tool's stats command, the page
 * footers against the page count, and the map by counting line and tile colours on a rendered
 * page. Other tests call the report code directly: writeSurveyReport with an in-memory tile
 * source, tablePoints with parseSpacing, and decodeTile.
 */
#include "Cp1251.h"
#include "MapTiles.h"
#include "NumberFormat.h"
#include "RealReaders.h"
#include "SurveyReport.h"
#include "TrackFile.h"
#include "TrackText.h"

#include <QtTest>

#include <QBuffer>
#include <QPainter>

#include <cmath>

namespace {

// The paths come from build-time macros, so the tests find the built binary and the fixture
// wherever the build tree lies.
const QString kCli = QStringLiteral(TRAVIK_BIN_DIR "/travik-cli");
const QString kLine = QStringLiteral(TRAVIK_FIXTURES "/survey_line.trs");
const QString kSerial = QStringLiteral("A123456789");

// The tiles in a test are of one colour no line is drawn in.
const QColor kTileColour(120, 200, 230);

// Runs travik-cli with LC_ALL set to locale, so number formatting follows it. If the process does
// not finish within two minutes or does not exit normally, the Run comes back default-constructed,
// with no output captured.
readers::Run cli(const QStringList &args, const QByteArray &locale = "C")
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));
    // Removing DISPLAY makes each command prove it runs with no display.
    env.remove(QStringLiteral("DISPLAY")); // no display needed
    p.setProcessEnvironment(env);
    p.start(kCli, args);
    readers::Run r;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The track file in an instrument's folder with its alias, as synchronisation leaves it.
QString instrumentCopy(const QTemporaryDir &dir, const QString &source = kLine)
{
    // The folder is named by the instrument's serial, and the report shows the alias and serial
    // together as "Северный участок, заводской № A123456789".
    const QString folder = dir.filePath(QStringLiteral("Traces/") + kSerial);
    QDir().mkpath(folder);
    QFile alias(folder + QStringLiteral("/Psevdo.ini"));
    alias.open(QIODevice::WriteOnly);
    // The alias file is encoded with cp1251::encode, not UTF-8.
    alias.write(cp1251::encode(u"[Main]\r\nName=Северный участок\r\n"));
    alias.close();
    // figuresEqualStats looks for this file name verbatim in the report text.
    const QString path = folder + QStringLiteral("/21_10_24_08_30.trs");
    QFile::copy(source, path);
    return path;
}

QString pdfText(const QString &pdf)
{
    // -layout keeps the spacing of columns, and "-" sends the text to stdout; pages come separated
    // by form feeds, which everyPageNumbered splits on.
    return QString::fromUtf8(readers::run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf,
                                                                        QStringLiteral("-")})
                                 .out);
}

int pdfPages(const QString &pdf)
{
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                       .match(QString::fromUtf8(readers::run(QStringLiteral("pdfinfo"), {pdf}).out));
    // Returns -1 when pdfinfo prints no "Pages:" line, for example when the file is missing.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QImage renderedPage(const QString &pdf, int page)
{
    const QString out = pdf + QStringLiteral(".page");
    // Setting both -f and -l to page renders just that page, and -singlefile names the output out
    // plus ".png".
    readers::run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                              QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                              QString::number(page), QStringLiteral("-singlefile"), pdf, out});
    return QImage(out + QStringLiteral(".png"));
}

int countPixels(const QImage &img, const std::function<bool(QColor)> &match)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += match(img.pixelColor(x, y)) ? 1 : 0;
    return n;
}

bool near(QColor a, QColor b, int tolerance = 24)
{
    // Each channel may differ by up to tolerance, so near(c, red, 40) accepts (220, 30, 30).
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Encodes a solid image in memory as PNG bytes, used for tile files and for decodeTile inputs.
QByteArray png(QSize size, QColor colour)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return bytes;
}

// A straight line north, a point a metre, depths swinging across 1 m.
QString longTrack(const QTemporaryDir &dir, int points)
{
    const QString path = dir.filePath(QStringLiteral("long.trs"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(trackText(points + 1, points, [](int i) {
        // 0.000008993 degrees of latitude is about one metre, and the depth 1 + 0.5 sin(i / 40)
        // stays between 0.5 and 1.5 m. Time advances one second per point within hour 9, so point
        // 3000 gets Minutes 50, Seconds 0.
        return "Lat=" + commaNumber(53.9 + i * 0.000008993) + "\r\nLng=27,55\r\nGlub=" +
               commaNumber(1 + 0.5 * std::sin(i / 40.0), 3) + "\r\nTok=100\r\nHours=9\r\nMinutes=" +
               QByteArray::number(i / 60 % 60) + "\r\nSeconds=" + QByteArray::number(i % 60) +
               "\r\nDay=1\r\nMonth=6\r\nYear=24\r\n";
    }));
    return path;
}

QStringList filesIn(const QString &folder)
{
    // Hidden files count too and names are sorted, so comparing two listings catches any extra
    // file, hidden or temporary, left beside the report.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestReport : public QObject
{
    Q_OBJECT

private slots:
    void figuresEqualStats_data();
    void figuresEqualStats();
    void everyPageNumbered();
    void mapHasLine_data();
    void mapHasLine();
    void tilesFromDiskCache();
    void refusedTargets_data();
    void refusedTargets();
    void tablePoints_data();
    void tablePoints();
    void decodeTile_data();
    void decodeTile();
};

void TestReport::figuresEqualStats_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QChar>("separator");
    QTest::newRow("point") << QByteArray("C") << QChar('.');
    QTest::newRow("comma") << QByteArray("ru_RU.UTF-8") << QChar(',');
}

// Writes the report under a C locale and a Russian locale and checks that the decimal separator in
// its figures follows the locale.
void TestReport::figuresEqualStats()
{
    QFETCH(QByteArray, locale);
    QFETCH(QChar, separator);
    QTemporaryDir dir;
    const QString track = instrumentCopy(dir);
    const QString out = dir.filePath(QStringLiteral("out/report.pdf"));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    const readers::Run r = cli({QStringLiteral("report"), track, QStringLiteral("--min-cover"), QStringLiteral("0.7"),
                                QStringLiteral("-o"), out},
                               locale);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // The output folder must hold only report.pdf, with nothing left over from writing it.
    QCOMPARE(filesIn(dir.filePath(QStringLiteral("out"))), QStringList{QStringLiteral("report.pdf")});

    // the figures of the command line's statistics, in the report's own words
    const readers::Run stats = cli({QStringLiteral("stats"), track, QStringLiteral("--min-cover"), QStringLiteral("0.7")});
    QCOMPARE(stats.exitCode, 0);
    QHash<QString, QString> figure;
    // Each "key: value unit" line is kept as its first word, with the point replaced by the row's
    // separator: a line "depth_min_m: 0.85 m" gives "0,85" in the comma row.
    for (const QByteArray &line : stats.out.split('\n')) {
        const qsizetype colon = line.indexOf(": ");
        if (colon > 0)
            figure.insert(QString::fromUtf8(line.left(colon)),
                          QString::fromUtf8(line.mid(colon + 2)).section(QLatin1Char(' '), 0, 0).replace(
                              QLatin1Char('.'), separator));
    }
    // simplified() folds the layout's runs of spaces and line breaks into single spaces, so
    // phrases match however pdftotext wrapped or spaced them.
    const QString text = pdfText(out).simplified();
    const QStringList expected{
        QStringLiteral(u"Кабель 0,4 кВ, ул. Садовая"),
        QStringLiteral(u"Северный участок, заводской № ") + kSerial,
        QStringLiteral(u"21_10_24_08_30.trs"),
        QStringLiteral(u"Длина ") + figure["length_m"] + QStringLiteral(u" м"),
        QStringLiteral(u"Глубина наименьшая ") + figure["depth_min_m"] + QStringLiteral(u" м"),
        QStringLiteral(u"Глубина средняя ") + figure["depth_mean_m"] + QStringLiteral(u" м"),
        QStringLiteral(u"Глубина наибольшая ") + figure["depth_max_m"] + QStringLiteral(u" м"),
        QStringLiteral(u"Длина участков малой глубины ") + figure["shallow_length_m"] + QStringLiteral(u" м"),
        QStringLiteral(u"Частота генератора ") + QStringLiteral(u"8 кГц"),
        QStringLiteral(u"Участки малой глубины"),
        QStringLiteral(u"Travik 2.00"),
    };
    for (const QString &e : expected)
        QVERIFY2(text.contains(e), qPrintable(e + QStringLiteral("\n---\n") + text));

    // the fonts travel with the file, Cyrillic and all
    const QString fonts = QString::fromUtf8(readers::run(QStringLiteral("pdffonts"), {out}).out);
    // mid(2) skips pdffonts' header and its dashed rule. The pattern then asks each font row for
    // yes in the emb column, either answer in sub and yes in uni, i.e. embedded with a Unicode
    // map.
    const QStringList rows = fonts.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    QVERIFY(!rows.isEmpty());
    for (const QString &row : rows)
        QVERIFY2(row.contains(QRegularExpression(QStringLiteral("\\s+yes\\s+(yes|no)\\s+yes\\s+"))), qPrintable(fonts));
}

void TestReport::everyPageNumbered()
{
    // 3 km: twelve profile rows and three hundred table rows, over several pages
    QTemporaryDir dir;
    const QString track = longTrack(dir, 3000);
    const QString out = dir.filePath(QStringLiteral("long.pdf"));
    const readers::Run r = cli({QStringLiteral("report"), track, QStringLiteral("-o"), out});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const int pages = pdfPages(out);
    // At least six pages, so the numbering check below covers a report that really spans several
    // pages.
    QVERIFY2(pages >= 6, qPrintable(QString::number(pages)));
    // pdftotext ends each page with a form feed, so splitting on it gives one string per page, and
    // that count must equal pdfinfo's.
    const QStringList text = pdfText(out).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    QCOMPARE(text.size(), pages);
    for (int i = 0; i < pages; ++i)
        QVERIFY2(text[i].contains(QStringLiteral(u"Страница %1 из %2").arg(i + 1).arg(pages)), qPrintable(text[i]));
    // the table reaches the end of the line, every 10 m
    QVERIFY(text.back().contains(QStringLiteral("3000")));
    QVERIFY(text.join(QString()).contains(QStringLiteral(u"Точки трассы через 10 м")));
}

void TestReport::mapHasLine_data()
{
    QTest::addColumn<bool>("tiles");
    QTest::newRow("offline") << false;
    QTest::newRow("tiles") << true;
}

// Writes the report in-process, with and without a tile source, and looks for the line's red and
// blue on page one.
void TestReport::mapHasLine()
{
    QFETCH(bool, tiles);
    QString problem;
    const auto track = readLoadedTrack(kLine, &problem);
    QVERIFY(track);
    QTemporaryDir dir;
    ReportInput in;
    in.main = &*track;
    in.minCover = 0.7;
    in.program = QStringLiteral("Travik 2.00");
    int asked = 0;
    if (tiles)
        in.tiles.tile = [&](int, int, int) {
            ++asked;
            QImage img(256, 256, QImage::Format_RGB32);
            img.fill(kTileColour);
            return std::optional<QImage>(img);
        };
    // The attribution is set in both rows, but the text is expected only when tiles were drawn.
    in.tiles.attribution = QStringLiteral("Test tiles");
    const QString out = dir.filePath(QStringLiteral("map.pdf"));
    QString error;
    QVERIFY2(writeSurveyReport(in, out, &error), qPrintable(error));
    const QImage page = renderedPage(out, 1);
    QVERIFY(!page.isNull());
    // the line in the depth classes' colours, whatever lies under it
    QVERIFY(countPixels(page, [](QColor c) { return near(c, QColor(255, 0, 0), 40); }) > 30);
    QVERIFY(countPixels(page, [](QColor c) { return near(c, QColor(0, 0, 255), 40); }) > 30);
    // A tolerance of 6 matches only the tile colour, since no line is drawn in it.
    const int tilePixels = countPixels(page, [](QColor c) { return near(c, kTileColour, 6); });
    const QString text = pdfText(out);
    if (tiles) {
        QVERIFY(asked > 0);
        // More than 20000 pixels means the tiles fill a large part of the map.
        QVERIFY(tilePixels > 20000);
        QVERIFY(text.contains(QStringLiteral("Test tiles")));
    } else {
        // Without tiles, no tile-coloured pixel may appear, and the report states that the map
        // base is unavailable.
        QCOMPARE(tilePixels, 0);
        QVERIFY(text.contains(QStringLiteral(u"Подложка карты недоступна")));
    }
    for (const char16_t *mark : {u"Начало", u"Конец", u"20 м"})
        QVERIFY2(text.contains(QString::fromUtf16(mark)), qPrintable(text));
}

void TestReport::tilesFromDiskCache()
{
    // the command line draws from the tile cache of the data folder: a tile
    // at the line's middle at every zoom, whichever the map picks
    QTemporaryDir dir;
    const double lat = 53.90054, lng = 27.55018;
    // Writes one tile per zoom from 0 to 19, the tile holding the point, as Tiles/z/x/y.png under
    // the data folder; x and y are the world pixel divided by the 256-pixel tile size.
    for (int z = 0; z <= 19; ++z) {
        const QPointF px = mercator::worldPixel(lat, lng, z);
        const QString folder = dir.filePath(QStringLiteral("data/Tiles/%1/%2").arg(z).arg(int(px.x() / 256)));
        QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("/%1.png").arg(int(px.y() / 256)));
        f.open(QIODevice::WriteOnly);
        f.write(png(QSize(256, 256), kTileColour));
    }
    const QString out = dir.filePath(QStringLiteral("cache.pdf"));
    // --program-folder points the command line at the data folder that holds the cache.
    const readers::Run r = cli({QStringLiteral("report"), kLine, QStringLiteral("--program-folder"),
                                dir.filePath(QStringLiteral("data")), QStringLiteral("-o"), out});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // More than 2000 tile-coloured pixels, plus the OpenStreetMap attribution, show the cached
    // tiles were drawn.
    QVERIFY(countPixels(renderedPage(out, 1), [](QColor c) { return near(c, kTileColour, 6); }) > 2000);
    QVERIFY(pdfText(out).contains(QStringLiteral("OpenStreetMap")));
}

void TestReport::refusedTargets_data()
{
    QTest::addColumn<QString>("target"); // in the temporary folder; "TRACK" is the track itself
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QString refused = QStringLiteral(u"Отчёт не записан: ");
    // Rows: writing over the track itself, to a .trs name, over other.pdf, which holds track text,
    // and into a folder that does not exist.
    QTest::newRow("the track") << QStringLiteral("TRACK") << 1 << refused;
    QTest::newRow("a track name") << QStringLiteral("other.trs") << 1 << refused;
    QTest::newRow("a track file by another name") << QStringLiteral("other.pdf") << 1 << refused;
    QTest::newRow("no such folder") << QStringLiteral("missing/report.pdf") << 1
                                    << QStringLiteral("Unable to write to");
}

// Each refused target must exit with code 1, print a message on stderr and leave both the folder's
// listing and the track's bytes as they were.
void TestReport::refusedTargets()
{
    QFETCH(QString, target);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString track = dir.filePath(QStringLiteral("line.trs"));
    QVERIFY(QFile::copy(kLine, track));
    QFile other(dir.filePath(QStringLiteral("other.pdf")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    // This content makes other.pdf look like a track despite its extension, for the "a track file
    // by another name" row.
    other.write("[Main]\r\nDots_Count=1\r\n");
    other.close();
    const QStringList before = filesIn(dir.path());
    const QByteArray trackBytes = [&] {
        QFile f(track);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // "TRACK" stands for the track's own path.
    const QString out = target == QLatin1String("TRACK") ? track : dir.filePath(target);
    const readers::Run r = cli({QStringLiteral("report"), track, QStringLiteral("-o"), out});
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY(!r.err.trimmed().isEmpty());
    if (!message.isEmpty())
        QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
    // nothing written, nothing lost
    QCOMPARE(filesIn(dir.path()), before);
    QFile f(track);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), trackBytes);
    // a wrong spacing is a usage error
    QCOMPARE(cli({QStringLiteral("report"), track, QStringLiteral("--spacing"), QStringLiteral("0"),
                  QStringLiteral("-o"), dir.filePath(QStringLiteral("x.pdf"))})
                 .exitCode,
             2);
}

void TestReport::tablePoints_data()
{
    QTest::addColumn<QString>("spacing");
    QTest::addColumn<QList<int>>("points");
    // chainage of the fixture's points: 0 0 10.2 20.4 30.6 40.8 51.0 61.3 71.5 81.7 91.9 102.1
    QTest::newRow("10 m") << QStringLiteral("10") << QList<int>{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // At 50 m, the first point at or past 50 is 6 (51.0); point 11 closes the table as the end of
    // the line.
    QTest::newRow("50 m") << QStringLiteral("50") << QList<int>{0, 6, 11};
    QTest::newRow("longer than the line") << QStringLiteral("1000") << QList<int>{0, 11};
    // "all" and "Все" both keep every point.
    QTest::newRow("all") << QStringLiteral("all") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    QTest::newRow("все") << QStringLiteral(u"Все") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
}

void TestReport::tablePoints()
{
    QFETCH(QString, spacing);
    QFETCH(QList<int>, points);
    QString problem;
    const auto track = readLoadedTrack(kLine, &problem);
    QVERIFY(track);
    const auto parsed = parseSpacing(spacing);
    QVERIFY(parsed);
    const std::vector<int> got = ::tablePoints(*track, *parsed);
    QCOMPARE(QList<int>(got.begin(), got.end()), points);
    // Zero, negative, non-numeric, 1e9 and empty spacings must all be refused.
    for (const char *bad : {"0", "-5", "abc", "1e9", ""})
        QVERIFY2(!parseSpacing(QString::fromLatin1(bad)), bad);
}

void TestReport::decodeTile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");
    QByteArray jpeg;
    {
        QImage img(256, 256, QImage::Format_RGB32);
        img.fill(Qt::gray);
        QBuffer b(&jpeg);
        b.open(QIODevice::WriteOnly);
        img.save(&b, "JPEG");
    }
    // Only a GIF signature followed by zero bytes, so it is not a usable picture.
    QByteArray gif = QByteArray("GIF89a") + QByteArray(100, '\0');
    QTest::newRow("png") << png(QSize(256, 256), Qt::white) << true;
    QTest::newRow("jpeg") << jpeg << true;
    QTest::newRow("gif") << gif << false;
    // A valid PNG that decodeTile must still refuse because of its size.
    QTest::newRow("too wide") << png(QSize(2000, 8), Qt::white) << false;
    // The first 60 bytes of a PNG, cut short before the end of the image.
    QTest::newRow("cut short") << png(QSize(256, 256), Qt::white).left(60) << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestReport::decodeTile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    // Only whether a picture comes back is compared, not its content.
    QCOMPARE(::decodeTile(bytes).has_value(), accepted);
}

// QTEST_MAIN creates the application object and runs every slot.
QTEST_MAIN(TestReport)
#include "test_report.moc"
