/*
 * Opens an MBTiles SQLite file read-only under tight limits, and checks it once in open for a
 * readable tile table, format, zoom range, bounds and attribution. Afterwards it serves tiles
 * through one prepared statement that blob guards with a mutex. own flips the row to TMS and
 * checks the picture. Past the file's highest zoom, image and picture cut and enlarge the parent
 * tile. Every query first restarts the thread-local timer that the progress handler checks.
 */
#include "MbTilesFile.h"

#include "TileCache.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QTextDocumentFragment>
#include <QUrl>

#include <sqlite3.h>

#include <cmath>

namespace {

// Every query of a file runs under one deadline: a view that computes
// forever, or a damaged file that makes SQLite walk far, is given up.
// Started before each query by the thread that runs it.
thread_local QElapsedTimer t_query;

// Runs every 1000 SQLite steps, as set in open; a nonzero return interrupts the running statement,
// so it fails instead of going on.
int pastDeadline(void *)
{
    return t_query.hasExpired(MbTilesFile::kQueryMs) ? 1 : 0;
}

// Finalizes a one-off statement on every return path; finalizing null does nothing, so a failed
// prepare is covered.
struct Statement {
    sqlite3_stmt *s = nullptr;
    ~Statement() { sqlite3_finalize(s); }
};

QString notMapFile(const QString &path, const QString &why)
{
    return QStringLiteral(u"Файл карты %1 не открыт: %2. Карта показывает тайлы из кэша.").arg(path, why);
}

double tileLng(int x, int z)
{
    return x / double(1 << z) * 360.0 - 180.0;
}

// Gives a tile's north edge in Web Mercator: y=0 gives atan(sinh π) ≈ 85.0511, the default north
// bound, and y=1 at z=1 gives 0.
double tileLat(int y, int z)
{
    const double n = M_PI - 2.0 * M_PI * y / double(1 << z);
    return 180.0 / M_PI * std::atan(std::sinh(n));
}

} // namespace

std::unique_ptr<MbTilesFile> MbTilesFile::open(const QString &path, QString *problem)
{
    // The reason is written only when problem is given. Returning null destroys f, whose
    // destructor closes any handle already opened.
    auto fail = [&](const QString &why) {
        if (problem)
            *problem = notMapFile(path, why);
        return nullptr;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral(u"файл не найден"));
    if (!info.isFile()) // a folder, a FIFO or a device: nothing to wait for
        return fail(QStringLiteral(u"это не файл"));

    std::unique_ptr<MbTilesFile> f(new MbTilesFile);
    f->m_path = path;
    // read-only by the address as well as by the flag; a file is never created
    const QByteArray uri = QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded() + "?mode=ro";
    const int rc = sqlite3_open_v2(uri.constData(), &f->m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK)
        return fail(QStringLiteral(u"это не база SQLite"));
    // a file from elsewhere is data, never code: no schema functions, no writes
    sqlite3_db_config(f->m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(f->m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // A blob longer than a tile is refused by SQLite before it is copied, ATTACH is disabled, and
    // query_only refuses writes.
    sqlite3_limit(f->m_db, SQLITE_LIMIT_LENGTH, int(TileCache::kMaxTileBytes));
    sqlite3_limit(f->m_db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_progress_handler(f->m_db, 1000, pastDeadline, nullptr);
    sqlite3_exec(f->m_db, "PRAGMA query_only=1", nullptr, nullptr, nullptr);

    t_query.start();
    const int prepared = sqlite3_prepare_v2(
        f->m_db, "SELECT tile_data FROM tiles WHERE zoom_level=?1 AND tile_column=?2 AND tile_row=?3 LIMIT 1", -1,
        &f->m_tile, nullptr);
    // SQLite reads the file only at first use, so a non-database shows up here as NOTADB or
    // CORRUPT. Any other error means the tiles table or its columns are missing.
    if (prepared == SQLITE_NOTADB || prepared == SQLITE_CORRUPT)
        return fail(QStringLiteral(u"это не база SQLite"));
    if (prepared != SQLITE_OK)
        return fail(QStringLiteral(u"в нём нет таблицы тайлов MBTiles"));

    // A missing or empty format is accepted; only another named format is refused, quoted to at
    // most 20 characters.
    const QString format = f->metadata("format").value_or(QString()).trimmed().toLower();
    if (!format.isEmpty() && format != QLatin1String("png") && format != QLatin1String("jpg") &&
        format != QLatin1String("jpeg"))
        return fail(QStringLiteral(u"его тайлы в формате «%1», а программа показывает PNG и JPEG").arg(format.left(20)));

    bool minOk = false, maxOk = false;
    f->m_minZoom = f->metadata("minzoom").value_or(QString()).trimmed().toInt(&minOk);
    f->m_maxZoom = f->metadata("maxzoom").value_or(QString()).trimmed().toInt(&maxOk);
    // The metadata range is kept only when both parse, 0 ≤ min ≤ max ≤ kMaxZoom; "abc", or min 5
    // with max 3, falls back to the table, where MIN over no rows is NULL.
    if (!minOk || !maxOk || f->m_minZoom < 0 || f->m_maxZoom > TileCache::kMaxZoom || f->m_minZoom > f->m_maxZoom) {
        // without a usable range in the metadata, the tiles say it (an index makes this quick)
        Statement s;
        t_query.start();
        if (sqlite3_prepare_v2(f->m_db, "SELECT MIN(zoom_level), MAX(zoom_level) FROM tiles", -1, &s.s, nullptr) !=
                SQLITE_OK ||
            sqlite3_step(s.s) != SQLITE_ROW || sqlite3_column_type(s.s, 0) == SQLITE_NULL)
            return fail(QStringLiteral(u"в нём нет ни одного тайла"));
        f->m_minZoom = qBound(0, sqlite3_column_int(s.s, 0), TileCache::kMaxZoom);
        f->m_maxZoom = qBound(f->m_minZoom, sqlite3_column_int(s.s, 1), TileCache::kMaxZoom);
    }
    const QStringList b = f->metadata("bounds").value_or(QString()).split(QLatin1Char(','));
    // The order is west,south,east,north. "-10,35,30,60" is taken, while "170,-10,-170,10" or an
    // out-of-range number keeps the whole-world default.
    if (b.size() == 4) {
        bool ok[4];
        const double w = b[0].toDouble(&ok[0]), s = b[1].toDouble(&ok[1]), e = b[2].toDouble(&ok[2]),
                     n = b[3].toDouble(&ok[3]);
        if (ok[0] && ok[1] && ok[2] && ok[3] && w < e && s < n && w >= -180 && e <= 180 && s >= -90 && n <= 90)
            f->m_bounds = {w, s, e, n};
    }
    const QString attribution = f->metadata("attribution").value_or(QString());
    // The HTML is cut to 1200 characters before parsing to bound that work, then made plain,
    // collapsed and cut to 300.
    f->m_attribution = QTextDocumentFragment::fromHtml(attribution.left(4 * kMaxAttribution))
                           .toPlainText()
                           .simplified()
                           .left(kMaxAttribution);
    f->m_name = f->metadata("name").value_or(QString()).simplified().left(kMaxAttribution);

    // a file whose tiles cannot be read at all is no map
    t_query.start();
    // With nothing bound the parameters are NULL, so a readable table gives SQLITE_DONE; an error
    // means it cannot be read. The reset leaves m_tile ready for blob.
    sqlite3_reset(f->m_tile);
    const int step = sqlite3_step(f->m_tile);
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        return fail(QStringLiteral(u"его таблицу тайлов не прочитать (%1)").arg(QString::fromUtf8(sqlite3_errstr(step))));
    sqlite3_reset(f->m_tile);
    return f;
}

MbTilesFile::~MbTilesFile()
{
    sqlite3_finalize(m_tile);
    sqlite3_close_v2(m_db);
}

std::optional<QString> MbTilesFile::metadata(const char *name) const
{
    Statement s;
    t_query.start();
    if (sqlite3_prepare_v2(m_db, "SELECT value FROM metadata WHERE name=?1 LIMIT 1", -1, &s.s, nullptr) != SQLITE_OK)
        return std::nullopt;
    // SQLITE_STATIC suffices because name outlives the step. A missing table or row gives nothing;
    // a NULL value gives an empty string.
    sqlite3_bind_text(s.s, 1, name, -1, SQLITE_STATIC);
    if (sqlite3_step(s.s) != SQLITE_ROW)
        return std::nullopt;
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(s.s, 0));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(s.s, 0)) : QString();
}

bool MbTilesFile::covers(const TileId &t) const
{
    // Zooms past m_maxZoom stay possible because image enlarges them. The edge tests are strict,
    // so z=1, x=1 (from 0° east) is outside a file whose east bound is 0.
    if (t.z < m_minZoom || t.z > TileCache::kMaxZoom)
        return false;
    // the tile's extent against the file's: no query for a place the file does not hold
    return tileLng(t.x + 1, t.z) > m_bounds.west && tileLng(t.x, t.z) < m_bounds.east &&
           tileLat(t.y, t.z) > m_bounds.south && tileLat(t.y + 1, t.z) < m_bounds.north;
}

std::optional<QByteArray> MbTilesFile::blob(int z, int x, int tmsRow) const
{
    // m_tile is shared by all callers, so bind, step and copy run under one lock. The bytes are
    // copied before reset because the blob pointer is valid only until then.
    QMutexLocker lock(&m_lock);
    t_query.start();
    sqlite3_reset(m_tile);
    sqlite3_bind_int(m_tile, 1, z);
    sqlite3_bind_int(m_tile, 2, x);
    sqlite3_bind_int(m_tile, 3, tmsRow);
    std::optional<QByteArray> out;
    if (sqlite3_step(m_tile) == SQLITE_ROW) {
        const int n = sqlite3_column_bytes(m_tile, 0);
        const void *data = sqlite3_column_blob(m_tile, 0);
        if (data && n > 0 && n <= TileCache::kMaxTileBytes)
            out = QByteArray(static_cast<const char *>(data), n);
    }
    sqlite3_reset(m_tile);
    return out;
}

std::optional<TilePicture> MbTilesFile::own(const TileId &t) const
{
    if (t.z > m_maxZoom || !covers(t))
        return std::nullopt;
    // The file counts rows from the south: at z=2 the top row y=0 is row 3.
    const auto bytes = blob(t.z, t.x, (1 << t.z) - 1 - t.y); // rows from the south
    if (!bytes)
        return std::nullopt;
    // pictureType decodes under the cache's limits, so only a picture that decodes is returned.
    const auto type = TileCache::pictureType(*bytes);
    if (!type)
        return std::nullopt;
    return TilePicture{*bytes, *type};
}

QImage MbTilesFile::image(const TileId &t) const
{
    if (t.z <= m_maxZoom) {
        const auto p = own(t);
        return p ? TileCache::decode(p->bytes) : QImage();
    }
    if (!covers(t))
        return {};
    // the piece of the highest tile above that this one shows, scaled up
    const int levels = t.z - m_maxZoom;
    const TileId parent{m_maxZoom, t.x >> levels, t.y >> levels};
    const auto p = own(parent);
    if (!p)
        return {};
    const QImage whole = TileCache::decode(p->bytes);
    if (whole.isNull())
        return {};
    const double side = double(whole.width()) / (1 << levels), rows = double(whole.height()) / (1 << levels);
    const int mask = (1 << levels) - 1;
    const QRectF piece((t.x & mask) * side, (t.y & mask) * rows, side, rows);
    // The output is filled white first, so transparent parts of the parent come out white.
    QImage out(whole.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(whole.size())), whole, piece);
    painter.end();
    return out;
}

std::optional<TilePicture> MbTilesFile::picture(const TileId &t) const
{
    if (t.z <= m_maxZoom)
        return own(t);
    const QImage img = image(t);
    if (img.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return TilePicture{bytes, "image/png"};
}

MapFileThenCache::MapFileThenCache(std::unique_ptr<MbTilesFile> file, TileSource *cache, QObject *parent)
    : TileSource(parent), m_file(std::move(file)), m_cache(cache)
{
}

MapFileThenCache::~MapFileThenCache() = default;

// A hit answers before get returns; a miss passes the same callback to the cache, which may answer
// later.
void MapFileThenCache::get(const TileId &t, Answer answer)
{
    if (auto p = m_file->picture(t)) {
        answer(std::move(p));
        return;
    }
    m_cache->get(t, std::move(answer));
}
