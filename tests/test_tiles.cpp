/*
 * Exercises the map tile layer: MBTiles map files opened read-only and serving their tiles,
 * including scaled-up pieces beyond the file's last zoom, and the lookup that puts a map file
 * before the tile cache. It also covers the bulk download's tile list, policy, size bounds and
 * resumption, the command-line download, and the cache's trim and clear. Helpers in the anonymous
 * namespace build the inputs: a generated map file, SQLite files shaped by hand, cache entries
 * with a chosen age, and settings files under [Main]. Network cases talk to a TileServer in this
 * process, whose recorded request paths show what was fetched, so they wait with the event loop
 * running.
 */
#include "IniDocument.h"
#include "LocalTiles.h"
#include "MapFileMaker.h"
#include "MbTilesFile.h"
#include "TestFiles.h"
#include "TileCache.h"
#include "TileDownload.h"
#include "TileServer.h"
#include "TileSettings.h"
#include "TrackFile.h"
#include "TrackText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>
#include <sys/stat.h>
#include <utime.h>

#include <cmath>

namespace {

using mapfilemaker::blockColour;
using mapfilemaker::kX;
using mapfilemaker::kY;
using mapfilemaker::kZ;

// Sums the absolute differences of the three colour channels and ignores alpha; for example,
// (10,20,30) against (12,18,30) gives 4.
bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= tolerance;
}

// An empty result means the file could not be made, which the callers check.
QString makeMapFile(const QString &folder, const QString &format)
{
    return mapfilemaker::make(folder, format);
}

void setMetadata(const QString &file, const char *name, const char *value)
{
    // QVERIFY needs a function returning void; a failure here is logged against the running test.
    QVERIFY(mapfilemaker::setMetadata(file, name, value));
}

void sql(const QString &file, const char *statements)
{
    // sqlite3_open creates the file if it does not exist, and sqlite3_exec runs every
    // semicolon-separated statement in turn.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, statements, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

QByteArray sha(const QString &path)
{
    // A SHA-256 of the whole file, compared before and after an open to show nothing was written.
    return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256);
}

// The colour in the middle of a square of the picture.
QColor at(const QImage &img, double fx, double fy)
{
    // For fx 0.25 on a 256-wide picture this reads column 64.
    return img.pixelColor(int(fx * img.width()), int(fy * img.height()));
}

// A tile of the cache written by hand, its use dated `age` seconds ago.
void cachedTile(const QString &folder, const TileId &t, const QByteArray &bytes, int age, int freshFor = 3600)
{
    // The cache keeps each tile at folder/z/x/y.png, with its metadata beside it in y.png.meta.
    const QString path = folder + QStringLiteral("/%1/%2/%3.png").arg(t.z).arg(t.x).arg(t.y);
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY(writeFile(path, bytes));
    // The meta line holds the end of freshness in seconds since the epoch, so a negative freshFor
    // gives a tile that is already stale.
    QVERIFY(writeFile(path + QStringLiteral(".meta"),
                      "fresh-until=" + QByteArray::number(QDateTime::currentSecsSinceEpoch() + freshFor) + "\n"));
    // Access and modification times are both set back by age; the trim tests depend on this to
    // order tiles by last use.
    const time_t when = time(nullptr) - age;
    struct utimbuf times{when, when};
    QCOMPARE(utime(QFile::encodeName(path).constData(), &times), 0);
}

QString writeIni(const QString &folder, const QByteArray &lines)
{
    const QString path = folder + QStringLiteral("/Travik.ini");
    // The settings file is rewritten whole, so each call replaces the previous lines.
    writeFile(path, "[Main]\r\n" + lines);
    return path;
}

} // namespace

// Lets GeoBounds be used as a QtTest data column.
Q_DECLARE_METATYPE(GeoBounds)

class TestTiles : public QObject
{
    Q_OBJECT
private slots:
    void mapFileServesItsTiles_data();
    void mapFileServesItsTiles();
    void mapFileBeforeTheCache();
    void badMapFilesRefused_data();
    void badMapFilesRefused();
    void localTilesForTheReport();
    void downloadTileList_data();
    void downloadTileList();
    void downloadPolicy_data();
    void downloadPolicy();
    void downloadSizeBounded();
    void downloadResumesAfterCancel();
    void cliDownloadsAndRefuses();
    void cacheLimitLetsTheOldestGo();
    void cacheLimitWhileFetching();
    void clearLeavesForeignFiles();
};

void TestTiles::mapFileServesItsTiles_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("tolerance");
    QTest::newRow("png") << QStringLiteral("PNG") << 6;
    // JPEG is lossy, so its colours may stray further from the blocks.
    QTest::newRow("jpeg") << QStringLiteral("JPEG") << 30;
}

void TestTiles::mapFileServesItsTiles()
{
    QFETCH(QString, format);
    QFETCH(int, tolerance);
    QTemporaryDir dir;
    const QString file = makeMapFile(dir.path(), format);
    QVERIFY(!file.isEmpty());
    // The attribution holds markup and an HTML entity, to check how it becomes shown text.
    setMetadata(file, "attribution", "<a href=\"https://example.org\">&copy; Survey Maps</a> <script>x()</script>");
    // The hash and the file list are taken before opening, to show later that reading changed
    // nothing.
    const QByteArray before = sha(file);
    const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files);

    QString problem;
    // open returns an empty pointer on failure and puts the reason in problem.
    auto map = MbTilesFile::open(file, &problem);
    QVERIFY2(map, qPrintable(problem));
    QCOMPARE(map->maxZoom(), kZ);
    QVERIFY(map->minZoom() <= kZ - 1);
    QVERIFY(std::abs(map->bounds().west - 28.125) < 1e-6);
    // markup of the file is shown as text, not run
    QVERIFY2(map->attribution().startsWith(QStringLiteral(u"© Survey Maps")), qPrintable(map->attribution()));
    // Tags are removed and the entity becomes its character.
    QVERIFY(!map->attribution().contains(QLatin1Char('<')));

    // each tile at its own zoom, rows counted from the north: the top-left tile
    // holds the raster's top-left blocks, the bottom-right one the bottom-right
    struct Case {
        TileId tile;
        double fx, fy;
        int col, row;
    };
    // Each case gives a tile, a point in it as fractions from the top-left, and the block expected
    // there. At zoom kZ a tile holds two by two blocks, so 0.75,0.25 in tile kX+1 is column 2+1 =
    // 3, row 0. One zoom down, the four by four raster fits in one tile: 0.875 × 4 = 3.5 gives
    // column 3, and 0.375 × 4 = 1.5 gives row 1.
    const Case cases[] = {
        {{kZ, kX, kY}, 0.25, 0.25, 0, 0},         {{kZ, kX, kY}, 0.75, 0.75, 1, 1},
        {{kZ, kX + 1, kY}, 0.75, 0.25, 3, 0},     {{kZ, kX, kY + 1}, 0.25, 0.75, 0, 3},
        {{kZ, kX + 1, kY + 1}, 0.25, 0.25, 2, 2}, // zoom 9 from gdaladdo: the whole raster in one tile
        {{kZ - 1, kX / 2, kY / 2}, 0.06, 0.06, 0, 0}, {{kZ - 1, kX / 2, kY / 2}, 0.875, 0.375, 3, 1},
        // beyond the file's zoom: a piece of the zoom 10 tile, scaled up
        {{kZ + 1, 2 * kX + 1, 2 * kY}, 0.5, 0.5, 1, 0}, {{kZ + 1, 2 * kX + 3, 2 * kY + 3}, 0.5, 0.5, 3, 3},
        {{kZ + 3, 8 * kX + 7, 8 * kY + 7}, 0.5, 0.5, 1, 1}, {{kZ + 3, 8 * kX + 8, 8 * kY}, 0.1, 0.9, 2, 0},
    };
    // Past kZ, tile 2kX+1, 2kY is the top-right quarter of tile kX, kY, all of it block 1,0. Three
    // zooms past, tile 8kX+8, 8kY is the top-left eighth of tile kX+1, inside block 2,0.
    for (const Case &c : cases) {
        const auto picture = map->picture(c.tile);
        QVERIFY2(picture, qPrintable(QStringLiteral("%1/%2/%3").arg(c.tile.z).arg(c.tile.x).arg(c.tile.y)));
        // In these cases every tile served, scaled or not, decodes to 256 by 256.
        const QImage img = TileCache::decode(picture->bytes);
        QCOMPARE(img.size(), QSize(256, 256));
        const QColor got = at(img, c.fx, c.fy);
        QVERIFY2(near(got, blockColour(c.col, c.row), tolerance),
                 qPrintable(QStringLiteral("%1/%2/%3: %4 for block %5,%6")
                                .arg(c.tile.z).arg(c.tile.x).arg(c.tile.y).arg(got.name()).arg(c.col).arg(c.row)));
        if (c.tile.z > kZ) // a scaled piece is one block: no other colour at its edges
            QVERIFY(near(at(img, 0.06, 0.06), blockColour(c.col, c.row), tolerance) &&
                    near(at(img, 0.94, 0.94), blockColour(c.col, c.row), tolerance));
    }
    // the picture type is the file's own below its zoom limit
    QCOMPARE(map->own({kZ, kX, kY})->type, format == QLatin1String("PNG") ? QByteArray("image/png") : QByteArray("image/jpeg"));
    // outside the file, below its zooms, or the row not flipped: nothing
    QVERIFY(!map->picture({kZ, 0, 0}));
    QVERIFY(!map->picture({kZ - 3, kX / 8, kY / 8}));
    // (1 << kZ) - 1 - kY is the south-counted row under which MBTiles stores the tile; taken as a
    // north-counted row, it points elsewhere.
    QVERIFY(!map->picture({kZ, kX, (1 << kZ) - 1 - kY}));
    // Tile 4kX-1 lies just west of tile kX, so it is outside the file even when scaled.
    QVERIFY(!map->picture({kZ + 2, 4 * kX - 1, 4 * kY}));

    // The file is closed before hashing, so an open connection cannot hide a change.
    map.reset();
    QCOMPARE(sha(file), before); // read-only: not a byte changed, no journal left
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), filesBefore);
}

void TestTiles::mapFileBeforeTheCache()
{
    QTemporaryDir dir;
    const QString file = makeMapFile(dir.path(), QStringLiteral("PNG"));
    QVERIFY(!file.isEmpty());
    TileServer server;
    // The cache starts without a parent and is then given source as its parent, so it is deleted
    // together with source.
    auto *cache = new TileCache(dir.path() + QStringLiteral("/Tiles"), server.addressTemplate(), "Travik/test");
    MapFileThenCache source(MbTilesFile::open(file, nullptr), cache);
    cache->setParent(&source);
    std::optional<TilePicture> got;
    bool answered = false;
    // ask clears the flag, asks, and runs the event loop until the callback fires. The answer may
    // come at once or after a round trip to the server.
    auto ask = [&](const TileId &t) {
        answered = false;
        source.get(t, [&](std::optional<TilePicture> p) {
            got = std::move(p);
            answered = true;
        });
        QTRY_VERIFY(answered);
    };
    ask({kZ, kX, kY});
    QVERIFY(got && server.paths.isEmpty()); // from the file, no request
    ask({kZ + 4, 16 * kX + 5, 16 * kY + 9});
    QVERIFY(got && server.paths.isEmpty()); // scaled from the file, no request
    // This tile is outside the file, so it is fetched from the server and stored in the cache.
    ask({kZ, kX - 1, kY});
    QVERIFY(got); // the file lacks it: from the server, through the cache
    QCOMPARE(server.paths, QStringList{QStringLiteral("/10/591/332.png")});
    QCOMPARE(got->bytes, server.png);
}

void TestTiles::badMapFilesRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << QStringLiteral("missing");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("fifo") << QStringLiteral("fifo");
    QTest::newRow("empty") << QStringLiteral("empty");
    QTest::newRow("not sqlite") << QStringLiteral("text");
    QTest::newRow("sqlite, header only") << QStringLiteral("header");
    QTest::newRow("sqlite, damaged") << QStringLiteral("damaged");
    QTest::newRow("sqlite, not a map") << QStringLiteral("other");
    QTest::newRow("vector tiles") << QStringLiteral("pbf");
    QTest::newRow("no tiles") << QStringLiteral("none");
}

void TestTiles::badMapFilesRefused()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/map.mbtiles");
    if (kind == QLatin1String("folder")) {
        QDir().mkpath(file);
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (kind == QLatin1String("empty")) {
        writeFile(file, {});
    } else if (kind == QLatin1String("text")) {
        writeFile(file, QByteArray("[Main]\r\nDots_Count=3\r\n").repeated(500));
    } else if (kind == QLatin1String("header")) {
        // The 16-byte SQLite magic, with its length given so the final NUL is kept, followed by
        // filler; a header alone does not make a database.
        writeFile(file, QByteArray("SQLite format 3\0", 16) + QByteArray(4000, '\xff'));
    } else if (kind == QLatin1String("damaged")) {
        const QString good = makeMapFile(dir.path(), QStringLiteral("PNG"));
        QByteArray bytes = readAll(good);
        QVERIFY(bytes.size() > 8192);
        // SQLite's file header is the first 100 bytes, so it stays intact and the file still looks
        // like a database.
        for (qsizetype i = 100; i < bytes.size(); i += 7) // every page after the header scrambled
            bytes[i] = char(bytes[i] ^ 0x5a);
        writeFile(file, bytes);
    } else if (kind == QLatin1String("other")) {
        sql(file, "CREATE TABLE points(lat REAL, lng REAL); INSERT INTO points VALUES (1, 2);");
    } else if (kind == QLatin1String("pbf")) {
        // A proper MBTiles layout with format pbf: vector tiles are refused even though a tile
        // exists.
        sql(file, "CREATE TABLE metadata(name TEXT, value TEXT); INSERT INTO metadata VALUES ('format', 'pbf');"
                  "CREATE TABLE tiles(zoom_level INT, tile_column INT, tile_row INT, tile_data BLOB);"
                  "INSERT INTO tiles VALUES (0, 0, 0, x'1f8b');");
    } else if (kind == QLatin1String("none")) {
        // Both tables exist but hold no rows.
        sql(file, "CREATE TABLE metadata(name TEXT, value TEXT);"
                  "CREATE TABLE tiles(zoom_level INT, tile_column INT, tile_row INT, tile_data BLOB);");
    }
    // Only a regular file can be hashed; the missing, folder and FIFO cases skip the comparison.
    const QByteArray before = QFileInfo(file).isFile() ? sha(file) : QByteArray();
    QString problem;
    QVERIFY(!MbTilesFile::open(file, &problem));
    // The message names the file and mentions the cache that is used instead.
    QVERIFY2(problem.contains(file) && problem.contains(QStringLiteral(u"кэш")), qPrintable(problem));
    if (QFileInfo(file).isFile())
        QCOMPARE(sha(file), before);

    // the report's lookup goes on with the cache, and says why
    QDir().mkpath(dir.path() + QStringLiteral("/Tiles"));
    TileServer server; // only for its picture
    cachedTile(dir.path() + QStringLiteral("/Tiles"), {3, 4, 2}, server.png, 0);
    // localTiles takes the map file from MapFile under [Main]. When the file is refused, it still
    // serves cached tiles and carries the same problem text.
    const auto local = localTiles(dir.path(), IniDocument("[Main]\r\nMapFile=" + file.toUtf8() + "\r\n"));
    QCOMPARE(local->problem(), problem);
    QVERIFY(local->tile(3, 4, 2));
}

void TestTiles::localTilesForTheReport()
{
    QTemporaryDir dir;
    const QString file = makeMapFile(dir.path(), QStringLiteral("PNG"));
    QVERIFY(!file.isEmpty());
    setMetadata(file, "attribution", "Survey Maps");
    const QString tiles = dir.path() + QStringLiteral("/Tiles");
    TileServer server;
    cachedTile(tiles, {kZ, kX - 1, kY}, server.png, 100, -100); // stale: still shown without a network
    cachedTile(tiles, {kZ, kX, kY}, server.png, 0);             // the file's tile wins

    const auto withFile = localTiles(dir.path(), IniDocument("[Main]\r\nMapFile=" + file.toUtf8() + "\r\n"));
    QVERIFY(withFile->problem().isEmpty());
    QCOMPARE(withFile->maxZoom(), kZ);
    // The file's attribution comes first, joined with " | " to the OpenStreetMap notice.
    QCOMPARE(withFile->attribution(), QStringLiteral(u"Survey Maps | © OpenStreetMap contributors"));
    const auto own = withFile->tile(kZ, kX, kY);
    QVERIFY(own && near(at(*own, 0.25, 0.25), blockColour(0, 0), 6));
    // Two zooms past kZ, tile 4kX+3, 4kY is the top-right sixteenth of tile kX, kY, inside block
    // 1,0.
    const auto scaled = withFile->tile(kZ + 2, 4 * kX + 3, 4 * kY);
    QVERIFY(scaled && near(at(*scaled, 0.5, 0.5), blockColour(1, 0), 6));
    const auto cached = withFile->tile(kZ, kX - 1, kY);
    // A tile that is outside the file comes from the cache, even when stale.
    QVERIFY(cached && near(at(*cached, 0.5, 0.5), TileServer::kTileColour, 6));
    QVERIFY(!withFile->tile(kZ, 5, 5));
    QVERIFY(!withFile->tile(kZ, 1 << kZ, 0));
    // A tile in neither the file nor the cache, a column one past the last at zoom kZ, and a
    // negative zoom all give nothing.
    QVERIFY(!withFile->tile(-1, 0, 0));

    // Without MapFile only the cache answers: its tile at kX, kY has the server's colour, and
    // there is no attribution.
    const auto cacheOnly = localTiles(dir.path(), IniDocument("[Main]\r\nMapTiles=http://maps.example/{z}/{x}/{y}.png\r\n"));
    QCOMPARE(cacheOnly->maxZoom(), kZ);
    QVERIFY(cacheOnly->attribution().isEmpty());
    const auto own2 = cacheOnly->tile(kZ, kX, kY);
    QVERIFY(own2 && near(at(*own2, 0.25, 0.25), TileServer::kTileColour, 6));
    // A folder with neither a file nor a cache reports -1 as its top zoom.
    QCOMPARE(localTiles(dir.path() + QStringLiteral("/nothing"), IniDocument())->maxZoom(), -1);
}

void TestTiles::downloadTileList_data()
{
    QTest::addColumn<GeoBounds>("area");
    QTest::addColumn<int>("minZoom");
    QTest::addColumn<int>("maxZoom");
    QTest::addColumn<QList<QList<int>>>("ranges"); // z, x0, x1, y0, y1, worked out by hand

    const GeoBounds town{53.85, 27.50, 53.95, 27.60};
    // At zoom 13 the town spans 4 columns by 5 rows, 20 tiles; at zoom 14, 6 by 9, 54 tiles; 74 in
    // all.
    QTest::newRow("town, 13-14") << town << 13 << 14
                                 << QList<QList<int>>{{13, 4721, 4724, 2632, 2636}, {14, 9443, 9448, 5264, 5272}};
    QTest::newRow("town, one tile at 10") << town << 10 << 10 << QList<QList<int>>{{10, 590, 590, 329, 329}};
    QTest::newRow("world, 0-1") << GeoBounds{-85, -180, 85, 180} << 0 << 1
                                << QList<QList<int>>{{0, 0, 0, 0, 0}, {1, 0, 1, 0, 1}};
    // on the corner of four tiles: the one east and south of it
    QTest::newRow("a corner") << GeoBounds{0, 0, 0, 0} << 1 << 1 << QList<QList<int>>{{1, 1, 1, 1, 1}};
}

void TestTiles::downloadTileList()
{
    QFETCH(GeoBounds, area);
    QFETCH(int, minZoom);
    QFETCH(int, maxZoom);
    QFETCH(QList<QList<int>>, ranges);
    std::vector<TileId> expected;
    // The expected list runs by zoom, then column, then row. The == below compares element by
    // element, so tiles() must return that exact order.
    for (const QList<int> &r : ranges)
        for (int x = r[1]; x <= r[2]; ++x)
            for (int y = r[3]; y <= r[4]; ++y)
                expected.push_back({r[0], x, y});
    QCOMPARE(tiledownload::count(area, minZoom, maxZoom), qint64(expected.size()));
    QVERIFY(tiledownload::tiles(area, minZoom, maxZoom) == expected);
}

void TestTiles::downloadPolicy_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("reason"); // a word of the refusal; empty: allowed
    // With no MapTiles the default public server is used, and the refusal names it.
    QTest::newRow("default server") << QByteArray() << QStringLiteral("tile.openstreetmap.org");
    QTest::newRow("public server, marked") << QByteArray("MapTiles=https://a.tile.openstreetmap.org/{z}/{x}/{y}.png\r\n"
                                                         "MapTilesBulk=1\r\n")
                                           << QStringLiteral(u"правила");
    QTest::newRow("own server, not marked") << QByteArray("MapTiles=https://tiles.example.com/{z}/{x}/{y}.png\r\n")
                                            << QStringLiteral("MapTilesBulk=1");
    QTest::newRow("own server, marked") << QByteArray("MapTiles=https://tiles.example.com/{z}/{x}/{y}.png\r\n"
                                                      "MapTilesBulk=1\r\n")
                                        << QString();
    // A file address is refused, and the refusal names the MapTiles setting.
    QTest::newRow("a file address") << QByteArray("MapTiles=file:///tmp/{z}/{x}/{y}.png\r\nMapTilesBulk=1\r\n")
                                    << QStringLiteral("MapTiles");
}

void TestTiles::downloadPolicy()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, reason);
    const QString why = tiledownload::refusal(TileSettings::read(IniDocument("[Main]\r\n" + ini)));
    if (reason.isEmpty())
        QVERIFY2(why.isEmpty(), qPrintable(why));
    else
        QVERIFY2(why.contains(reason), qPrintable(why));
}

void TestTiles::downloadSizeBounded()
{
    // too much at once: more tiles than a download may take, or more than the cache holds
    const TileSettings small = TileSettings::read(IniDocument("[Main]\r\nMapCacheMB=100\r\n"));
    const TileSettings large = TileSettings::read(IniDocument("[Main]\r\nMapCacheMB=4000\r\n"));
    // One tile over kMaxTiles is refused, while kMaxTiles itself passes.
    QVERIFY(tiledownload::sizeRefusal(tiledownload::kMaxTiles + 1, large).contains(QStringLiteral("50")));
    QVERIFY(tiledownload::sizeRefusal(tiledownload::kMaxTiles, large).isEmpty());
    // 10000 tiles do not fit a 100 MB cache but 4000 do; the refusal names MapCacheMB.
    QVERIFY(tiledownload::sizeRefusal(10000, small).contains(QStringLiteral("MapCacheMB")));
    QVERIFY(tiledownload::sizeRefusal(4000, small).isEmpty());
    QVERIFY(tiledownload::tiles({-85, -180, 85, 180}, 0, 19).empty()); // never listed, whatever asks
}

void TestTiles::downloadResumesAfterCancel()
{
    QTemporaryDir dir;
    TileServer server;
    TileCache cache(dir.path() + QStringLiteral("/Tiles"), server.addressTemplate(), "Travik/test");
    const GeoBounds town{53.85, 27.50, 53.95, 27.60};
    const std::vector<TileId> list = tiledownload::tiles(town, 13, 14);
    // The same 74 tiles as the town row of downloadTileList.
    QCOMPARE(list.size(), size_t(74));

    TileDownload first(&cache, list);
    // Two answers may come before the progress says 10: what counts is that
    // no more than the requests under way at the cancel are fetched after it.
    int doneAtCancel = -1;
    // The handler is tied to the download's own progress signal, so cancel is called from inside a
    // progress report.
    connect(&first, &TileDownload::progress, &first, [&](int done, int) {
        if (done >= 10 && doneAtCancel < 0) {
            doneAtCancel = done;
            first.cancel();
        }
    });
    QSignalSpy firstDone(&first, &TileDownload::finished);
    first.start();
    QTRY_COMPARE(firstDone.size(), 1);
    const int fetched = first.result().fetched;
    QVERIFY(first.result().cancelled);
    // Requests already under way at the cancel may still complete, at most kParallel beyond the
    // count seen then.
    QVERIFY2(fetched >= 10 && fetched <= doneAtCancel + TileCache::kParallel && fetched < 74,
             qPrintable(QStringLiteral("%1 fetched, %2 done at the cancel").arg(fetched).arg(doneAtCancel)));
    // The server got exactly one request per fetched tile, so no answer was fetched and thrown
    // away.
    QCOMPARE(server.paths.size(), fetched);

    TileDownload second(&cache, list);
    QSignalSpy secondDone(&second, &TileDownload::finished);
    second.start();
    QTRY_COMPARE(secondDone.size(), 1);
    // The second run skips every tile the first one stored and fetches only the rest, with no
    // failures.
    QCOMPARE(second.result().skipped, fetched);
    QCOMPARE(second.result().fetched, 74 - fetched);
    QCOMPARE(second.result().failed, 0);
    // every tile asked for once, none twice
    QCOMPARE(server.paths.size(), 74);
    QCOMPARE(QSet<QString>(server.paths.begin(), server.paths.end()).size(), 74);
    for (const TileId &t : list)
        QVERIFY(QFileInfo::exists(cache.filePath(t)));

    // a third run has nothing to do
    TileDownload third(&cache, list);
    QSignalSpy thirdDone(&third, &TileDownload::finished);
    third.start();
    QTRY_COMPARE(thirdDone.size(), 1);
    QCOMPARE(third.result().skipped, 74);
    QCOMPARE(server.paths.size(), 74);
}

void TestTiles::cliDownloadsAndRefuses()
{
    QTemporaryDir dir;
    TileServer server;
    const QString track = dir.path() + QStringLiteral("/track.trs");
    // A small track file whose points step 0.001 degrees in latitude and longitude, with numbers
    // written in decimal commas.
    writeFile(track, trackText(3, 3, [](int i) -> QByteArray {
                  return "Lat=" + commaNumber(53.9 + i * 0.001) + "\r\nLng=" + commaNumber(27.55 + i * 0.001) +
                         "\r\nGlub=1,5\r\nTok=120\r\n";
              }));
    // Runs the command-line program with the given arguments and returns its exit code; when out
    // is given, stdout and stderr are joined into it.
    auto cli = [&](const QStringList &args, QByteArray *out = nullptr) {
        QProcess p;
        QEventLoop loop;
        connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        p.start(QStringLiteral(TRAVIK_BIN_DIR "/travik-cli"), args);
        // the loopback server answers from this process's events meanwhile
        if (p.waitForStarted())
            loop.exec();
        if (out)
            *out = p.readAllStandardOutput() + p.readAllStandardError();
        return p.exitCode();
    };
    const QStringList args{QStringLiteral("tiles"), QStringLiteral("--around"), track, QStringLiteral("--zoom"),
                           QStringLiteral("14-15"), QStringLiteral("--program-folder"), dir.path()};
    QByteArray said;

    // the public server, and a server not marked as allowing it: refused, nothing sent
    writeIni(dir.path(), {});
    QCOMPARE(cli(args, &said), 1);
    QVERIFY2(QString::fromUtf8(said).contains(QStringLiteral("tile.openstreetmap.org")), said.constData());
    // Our own server, but not marked with MapTilesBulk=1: refused, and the message names the
    // missing setting.
    writeIni(dir.path(), "MapTiles=" + server.addressTemplate().toUtf8() + "\r\n");
    QCOMPARE(cli(args, &said), 1);
    QVERIFY2(said.contains("MapTilesBulk=1"), said.constData());
    // Neither refusal sent a request.
    QVERIFY(server.paths.isEmpty());

    writeIni(dir.path(), "MapTiles=" + server.addressTemplate().toUtf8() + "\r\nMapTilesBulk=1\r\n");
    QCOMPARE(cli(args, &said), 0);
    QString problem;
    const auto loaded = readLoadedTrack(track, &problem);
    QVERIFY(loaded && loaded->bounds());
    // The expected count is worked out through the library from the same track and zoom range, so
    // the program and the library must agree.
    const qint64 n = tiledownload::count(tiledownload::around(*loaded->bounds()), 14, 15);
    QVERIFY(n > 4);
    // The output states the tile count followed by a blank.
    QVERIFY2(said.contains(QString::number(n).toUtf8() + " "), said.constData());
    QCOMPARE(server.paths.size(), n);
    QVERIFY(server.userAgents.value(0).startsWith(QStringLiteral("Travik/")));
    // Zoom 15 tiles were stored in the Tiles folder under the program folder.
    QVERIFY(QFileInfo::exists(dir.path() + QStringLiteral("/Tiles/15/")));
    QCOMPARE(cli(args), 0); // all fresh now
    QCOMPARE(server.paths.size(), n);

    // A reversed zoom range and a missing --around are usage errors with exit code 2, kept apart
    // from the refusal code 1.
    QCOMPARE(cli({QStringLiteral("tiles"), QStringLiteral("--around"), track, QStringLiteral("--zoom"),
                  QStringLiteral("15-14")}),
             2);
    QCOMPARE(cli({QStringLiteral("tiles"), QStringLiteral("--zoom"), QStringLiteral("14")}), 2);
}

void TestTiles::cacheLimitLetsTheOldestGo()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Tiles");
    const QByteArray body(10000, 'x'); // the trim goes by size and time, not by content
    for (int i = 0; i < 10; ++i)
        cachedTile(folder, {12, 100 + i, 200}, body, 1000 - i * 100); // tile i used (10 - i) * 100 s ago
    writeFile(folder + QStringLiteral("/notes.txt"), QByteArray(50000, 'n')); // not the cache's: kept, not counted
    // Each tile costs its body plus its meta file, and the meta size is measured here rather than
    // assumed.
    const qint64 metaBytes = QFileInfo(folder + QStringLiteral("/12/100/200.png.meta")).size();
    const qint64 each = body.size() + metaBytes;
    QCOMPARE(TileCache::usedBytes(folder), 10 * each);

    QCOMPARE(TileCache::trim(folder, 10 * each), 10 * each); // at the limit: nothing goes
    // Trimming to five tiles' worth goes down to at most 90% of the limit, 4.5 tiles' worth, so
    // only 4 tiles remain.
    const qint64 left = TileCache::trim(folder, 5 * each);
    QVERIFY(left <= 5 * each * 9 / 10);
    for (int i = 0; i < 10; ++i) {
        const QString png = folder + QStringLiteral("/12/%1/200.png").arg(100 + i);
        const bool kept = i >= 6; // the four used last
        QCOMPARE(QFileInfo::exists(png), kept);
        QCOMPARE(QFileInfo::exists(png + QStringLiteral(".meta")), kept);
    }
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/notes.txt")));
    // trim returns the bytes left.
    QCOMPARE(left, 4 * each);
}

void TestTiles::cacheLimitWhileFetching()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Tiles");
    TileServer server;
    TileCache cache(folder, server.addressTemplate(), "Travik/test");
    const qint64 each = server.png.size() + 40;
    // Six tiles fit exactly within the limit.
    cache.setLimitBytes(6 * each);
    cachedTile(folder, {5, 1, 1}, server.png, 5000); // old, but used again below
    cachedTile(folder, {5, 2, 2}, server.png, 4000); // old and not used
    int answers = 0;
    auto count = [&](std::optional<TilePicture> p) { answers += p ? 1 : 0; };
    for (int i = 0; i < 4; ++i)
        cache.get({6, i, 0}, count);
    QTRY_COMPARE(answers, 4); // six tiles: at the limit, nothing went
    QVERIFY(QFileInfo::exists(cache.filePath({5, 2, 2})));
    // The tile is answered from disk at once, so no QTRY wait is needed; reading it renews its
    // time of use.
    cache.get({5, 1, 1}, count); // from disk: its use renewed
    QCOMPARE(answers, 5);
    for (int i = 4; i < 8; ++i)
        cache.get({6, i, 0}, count);
    // Ten tiles now exceed the six allowed. The least recently used, 5/2/2, is trimmed, while
    // 5/1/1 survives because it was just read.
    QTRY_COMPARE(answers, 9);
    QVERIFY(TileCache::usedBytes(folder) <= 6 * each);
    QVERIFY(QFileInfo::exists(cache.filePath({5, 1, 1})));
    QVERIFY(!QFileInfo::exists(cache.filePath({5, 2, 2})));
    QVERIFY(QFileInfo::exists(cache.filePath({6, 7, 0}))); // the newest stays
}

void TestTiles::clearLeavesForeignFiles()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Tiles");
    cachedTile(folder, {3, 1, 2}, "x", 0);
    cachedTile(folder, {4, 5, 6}, "y", 0);
    // A file that is not part of the cache, inside a tile folder.
    writeFile(folder + QStringLiteral("/4/5/mine.txt"), "keep");
    QDir().mkpath(dir.path() + QStringLiteral("/elsewhere/9"));
    writeFile(dir.path() + QStringLiteral("/elsewhere/9/9.png"), "keep");
    // Folder 7 of the cache is a symbolic link to a folder outside it.
    QVERIFY(QFile::link(dir.path() + QStringLiteral("/elsewhere"), folder + QStringLiteral("/7")));
    // Afterwards the cache counts no bytes, and the zoom folder 3, now empty, is gone.
    QVERIFY(TileCache::clear(folder));
    QCOMPARE(TileCache::usedBytes(folder), 0);
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/3")));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/4/5/mine.txt")));
    QVERIFY(QFileInfo::exists(dir.path() + QStringLiteral("/elsewhere/9/9.png"))); // a link is not followed
}

QTEST_MAIN(TestTiles)
#include "test_tiles.moc"
