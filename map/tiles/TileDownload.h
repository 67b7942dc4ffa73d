#pragma once

#include "LoadedTrack.h"
#include "TileSource.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class TileCache;
struct TileSettings;

// Downloading the tiles of an area in advance, for work without a network.
// Only for a server that allows it: the settings must say so (MapTilesBulk=1),
// and the public OpenStreetMap server never does (its usage policy forbids
// downloading in advance or for offline use).
namespace tiledownload {

constexpr qint64 kMaxTiles = 50000;
constexpr int kDefaultMinZoom = 10;
constexpr int kDefaultMaxZoom = 17;
constexpr double kMarginMetres = 1000;
// What a street map's tile takes on average, for the estimate shown first.
constexpr qint64 kEstimatedTileBytes = 20 * 1024;

// Why no area may be downloaded from the settings' server; empty when it may.
QString refusal(const TileSettings &settings);
// The area grown by `metres` on every side.
GeoBounds around(const GeoBounds &area, double metres = kMarginMetres);
// Both tracks' positions (either may be empty); nothing when neither has one.
std::optional<GeoBounds> areaOf(const LoadedTrack &main, const LoadedTrack &compared);

// The column and row ranges of the area at a zoom, both ends included.
struct Range {
    int z = 0, x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    qint64 count() const { return qint64(x1 - x0 + 1) * (y1 - y0 + 1); }
};
Range range(const GeoBounds &area, int z);
qint64 count(const GeoBounds &area, int minZoom, int maxZoom);
// Zoom by zoom, column by column, row by row.
std::vector<TileId> tiles(const GeoBounds &area, int minZoom, int maxZoom);

// "1 234 тайлов, около 24 МБ".
QString estimateText(qint64 tiles);
// Why this area and zoom range are too much; empty when they are not.
QString sizeRefusal(qint64 tiles, const TileSettings &settings);

} // namespace tiledownload

// One download: the tiles in turn through the cache, at most
// TileCache::kParallel at a time; a tile still fresh on disk is skipped, so
// a second run picks up where a cancelled one stopped.
class TileDownload : public QObject
{
    Q_OBJECT
public:
    struct Result {
        int fetched = 0, skipped = 0, failed = 0;
        bool cancelled = false;
        bool unreachable = false; // the server stopped answering
    };
    TileDownload(TileCache *cache, std::vector<TileId> tiles, QObject *parent = nullptr);

    void start();
    void cancel();
    bool running() const { return m_running; }
    int total() const { return int(m_tiles.size()); }
    const Result &result() const { return m_result; }
    // The closing report: how many came, were there, failed.
    static QString summary(const Result &r, int total);

signals:
    void progress(int done, int total);
    void finished();

private:
    void next();
    void done(const TileId &t);

    TileCache *m_cache;
    std::vector<TileId> m_tiles;
    size_t m_next = 0;
    int m_inFlight = 0, m_done = 0;
    bool m_running = false, m_stopping = false;
    Result m_result;
};
