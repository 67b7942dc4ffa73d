/*
 * Plans and runs an advance download of the map tiles of an area. The free functions in
 * tiledownload merge two tracks' extents, grow the result by a margin, turn it at each zoom into
 * Web Mercator column and row ranges, list or count the tiles, and word the refusals and estimates
 * shown before a download. TileDownload walks its tile list through the TileCache. start resets
 * the counters and calls next, which sends up to kParallel get requests, and each answer calls
 * done, which records the outcome and queues the next round on the event loop. Cancelling or an
 * unreachable server sets m_stopping, and finished is emitted once nothing is in flight.
 */
#include "TileDownload.h"

#include "TileCache.h"
#include "TileSettings.h"

#include <QLocale>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tiledownload {

QString refusal(const TileSettings &s)
{
    const QString address = s.addressTemplate.isEmpty() ? TileCache::defaultTemplate() : s.addressTemplate;
    // Braces are swapped for underscores so that the template parses as a URL and its host and
    // scheme can be read; {z} becomes _z_.
    const QUrl url(QString(address).replace(QLatin1Char('{'), QLatin1Char('_')).replace(QLatin1Char('}'), QLatin1Char('_')));
    const QString host = url.host().toLower();
    // The public server is refused whatever MapTilesBulk says, both by its bare host and by any
    // subdomain, and before the scheme check.
    if (host == QLatin1String("tile.openstreetmap.org") || host.endsWith(QLatin1String(".tile.openstreetmap.org")))
        return QStringLiteral(u"Загрузка района с сервера tile.openstreetmap.org не разрешена: правила его "
                              u"использования запрещают загружать тайлы заранее и для работы без сети. Укажите в "
                              u"Travik.ini (MapTiles) сервер, который это разрешает (свой или платный), и отметьте его "
                              u"строкой MapTilesBulk=1.");
    // Anything that is not http or https is refused before the bulk flag is looked at, including a
    // template that did not parse as a URL.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return QStringLiteral(u"Адрес тайлов в Travik.ini (MapTiles) не адрес сервера: %1").arg(address.left(200));
    if (!s.bulkAllowed)
        return QStringLiteral(u"Сервер тайлов %1 не отмечен как разрешающий загрузку районов заранее. Если его "
                              u"правила это разрешают (например, это ваш собственный сервер), добавьте в Travik.ini "
                              u"строку MapTilesBulk=1.")
            .arg(host.left(200));
    return {};
}

GeoBounds around(const GeoBounds &a, double metres)
{
    constexpr double kMetresPerDegree = 111320.0;
    const double dLat = metres / kMetresPerDegree;
    const double midLat = (a.south + a.north) / 2;
    // A degree of longitude shrinks with the cosine of the middle latitude, floored at 0.01 so
    // that a box near a pole does not divide by zero. For example, 1000 m at latitude 60 gives
    // dLat ≈ 0.00898 and dLng ≈ 0.01797.
    const double dLng = metres / (kMetresPerDegree * std::max(0.01, std::cos(midLat * M_PI / 180)));
    // The result is clamped to the Mercator latitude limit and to ±180 longitude; it never wraps
    // across the antimeridian.
    return {std::max(-85.0511, a.south - dLat), std::max(-180.0, a.west - dLng), std::min(85.0511, a.north + dLat),
            std::min(180.0, a.east + dLng)};
}

std::optional<GeoBounds> areaOf(const LoadedTrack &main, const LoadedTrack &compared)
{
    std::optional<GeoBounds> out;
    // The first track with bounds seeds the result and the other only widens it.
    for (const LoadedTrack *t : {&main, &compared}) {
        const auto &b = t->bounds();
        if (!b)
            continue;
        if (!out) {
            out = *b;
            continue;
        }
        out->south = std::min(out->south, b->south);
        out->west = std::min(out->west, b->west);
        out->north = std::max(out->north, b->north);
        out->east = std::max(out->east, b->east);
    }
    return out;
}

namespace {

int column(double lng, int z)
{
    const int n = 1 << z;
    // The world is n = 2^z columns; longitude 0 at z 1 gives floor(0.5 × 2) = 1. The clamp puts
    // longitude 180 in the last column, not at n.
    return std::clamp(int(std::floor((lng + 180.0) / 360.0 * n)), 0, n - 1);
}

int row(double lat, int z)
{
    const int n = 1 << z;
    const double r = std::clamp(lat, -85.0511, 85.0511) * M_PI / 180.0;
    // The row is counted from the north by the Mercator formula; latitude 0 at z 1 gives floor(0.5
    // × 2) = 1.
    return std::clamp(int(std::floor((1.0 - std::asinh(std::tan(r)) / M_PI) / 2.0 * n)), 0, n - 1);
}

} // namespace

Range range(const GeoBounds &a, int z)
{
    // A bad zoom, an inverted box or a NaN edge (the negated comparisons catch NaN) gives x1 < x0
    // and y1 < y0, whose count() is 0.
    if (z < 0 || z > TileCache::kMaxZoom || !(a.west <= a.east) || !(a.south <= a.north))
        return {z, 0, -1, 0, -1};
    // rows grow southwards: the north edge gives the first row
    return {z, column(a.west, z), column(a.east, z), row(a.north, z), row(a.south, z)};
}

qint64 count(const GeoBounds &a, int minZoom, int maxZoom)
{
    qint64 n = 0;
    for (int z = std::max(0, minZoom); z <= std::min(maxZoom, TileCache::kMaxZoom); ++z)
        n += range(a, z).count();
    return n;
}

std::vector<TileId> tiles(const GeoBounds &a, int minZoom, int maxZoom)
{
    std::vector<TileId> out;
    // The tiles are counted before any are listed, so that an oversized area never builds a huge
    // vector.
    if (count(a, minZoom, maxZoom) > kMaxTiles)
        return out; // never more than a download may take
    for (int z = std::max(0, minZoom); z <= std::min(maxZoom, TileCache::kMaxZoom); ++z) {
        const Range r = range(a, z);
        for (int x = r.x0; x <= r.x1; ++x)
            for (int y = r.y0; y <= r.y1; ++y)
                out.push_back({z, x, y});
    }
    return out;
}

QString estimateText(qint64 n)
{
    const QLocale ru(QLocale::Russian);
    // Adding 1 << 19 (half a MiB) before shifting by 20 rounds to the nearest megabyte: 100 tiles
    // × 20480 = 2048000 bytes, plus 524288 gives 2572288, which shifts to 2. An estimate under
    // half a megabyte is still shown as 1.
    const qint64 mb = (n * kEstimatedTileBytes + (1 << 19)) >> 20;
    return QStringLiteral(u"%1 тайлов, около %2 МБ").arg(ru.toString(n), mb < 1 ? QStringLiteral("1") : ru.toString(mb));
}

QString sizeRefusal(qint64 n, const TileSettings &s)
{
    const QLocale ru(QLocale::Russian);
    // The tile count is checked first, and only then the estimated bytes against the cache limit.
    if (n > kMaxTiles)
        return QStringLiteral(u"Слишком много тайлов: %1, а за одну загрузку — не больше %2. Уменьшите район или "
                              u"наибольший масштаб.")
            .arg(ru.toString(n), ru.toString(kMaxTiles));
    // the limit would throw the first tiles out to make room for the last
    if (n * kEstimatedTileBytes > s.cacheLimitBytes())
        return QStringLiteral(u"Район займёт около %1 МБ, больше предела кэша карты (%2 МБ, MapCacheMB в Travik.ini). "
                              u"Уменьшите район или увеличьте предел.")
            .arg(ru.toString((n * kEstimatedTileBytes) >> 20), ru.toString(s.cacheMB));
    return {};
}

} // namespace tiledownload

TileDownload::TileDownload(TileCache *cache, std::vector<TileId> tiles, QObject *parent)
    : QObject(parent), m_cache(cache), m_tiles(std::move(tiles))
{
}

void TileDownload::start()
{
    // A second start while running does nothing. Otherwise the counters and result are reset, so
    // the same object can run again, and tiles already fresh are skipped by next.
    if (m_running)
        return;
    m_running = true;
    m_stopping = false;
    m_next = 0;
    m_done = 0;
    m_result = {};
    next();
}

void TileDownload::cancel()
{
    if (!m_running)
        return;
    m_result.cancelled = true;
    m_stopping = true;
    // With requests out, finished waits: done returns until the last answer, and the next call
    // that follows it emits finished.
    if (m_inFlight == 0) {
        m_running = false;
        emit finished();
    }
}

void TileDownload::next()
{
    if (!m_running)
        return;
    // This fills up to kParallel slots. A tile that is fresh is counted as skipped without a
    // request. An unreachable server stops the run before the tile goes out, and that tile is
    // counted neither way.
    while (!m_stopping && m_inFlight < TileCache::kParallel && m_next < m_tiles.size()) {
        const TileId t = m_tiles[m_next++];
        if (m_cache->isFresh(t)) {
            ++m_result.skipped;
            ++m_done;
            continue;
        }
        if (m_cache->unreachable()) {
            m_result.unreachable = true;
            m_stopping = true;
            break;
        }
        ++m_inFlight;
        // The cache may answer inside get or later; the QPointer keeps the callback and this loop
        // from touching a download that was destroyed meanwhile.
        QPointer<TileDownload> self(this);
        m_cache->get(t, [self, t](const std::optional<TilePicture> &) {
            if (self)
                self->done(t);
        });
        if (!self)
            return;
    }
    // Progress is emitted after every round, even when nothing new was counted.
    emit progress(m_done, total());
    if (!m_running)
        return; // cancelled from the progress itself, and finished there
    // The run ends once nothing is in flight and either it is stopping or every tile has been
    // taken.
    if (m_inFlight == 0 && (m_stopping || m_next >= m_tiles.size())) {
        m_running = false;
        emit finished();
    }
}

void TileDownload::done(const TileId &t)
{
    --m_inFlight;
    ++m_done;
    // what came whole is fresh on disk now; a stale copy handed back is no success
    if (m_cache->isFresh(t))
        ++m_result.fetched;
    else
        ++m_result.failed;
    // Any answer may reveal that the server is unreachable; no further tile is then requested.
    if (m_cache->unreachable()) {
        m_result.unreachable = true;
        m_stopping = true;
    }
    // While stopping, only the last outstanding answer goes on to next, which then emits finished.
    if (m_stopping && m_inFlight > 0)
        return;
    // a cache answering from disk answers inside get(): go on from the event loop, not deeper
    QMetaObject::invokeMethod(this, &TileDownload::next, Qt::QueuedConnection);
}

QString TileDownload::summary(const Result &r, int total)
{
    const QLocale ru(QLocale::Russian);
    // Cancelling is reported over an unreachable server, and that over a normal end.
    QString text = r.cancelled     ? QStringLiteral(u"Загрузка прервана.")
                   : r.unreachable ? QStringLiteral(u"Загрузка остановлена: сервер карт недоступен.")
                                   : QStringLiteral(u"Загрузка закончена.");
    text += QStringLiteral(u" Загружено тайлов: %1, уже были в кэше: %2, не загружено: %3 (всего в районе %4).")
                .arg(ru.toString(r.fetched), ru.toString(r.skipped), ru.toString(r.failed), ru.toString(total));
    // The hint to run again is added whenever any tile is left undone.
    if (r.cancelled || r.unreachable || r.failed)
        text += QStringLiteral(u" Запустите загрузку ещё раз: загруженные тайлы не загружаются повторно.");
    return text;
}
