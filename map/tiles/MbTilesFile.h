#pragma once

#include "TileSource.h"

#include <QImage>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// A map file in the MBTiles layout (SQLite: a table or view "tiles" of
// zoom_level, tile_column, tile_row, tile_data, and "metadata" of name and
// value), opened read-only and never changed. Rows are counted from the south
// in the file (TMS) and flipped here. PNG and JPEG tiles; beyond the file's
// highest zoom a tile is cut from the highest one above it and scaled up.
//
// What comes from the file is bounded like a tile from a server: a value past
// a tile's size is refused by SQLite itself, every query is given up after
// kQueryMs, and a picture is decoded only under the cache's bounds.
// Safe to use from any thread: one query at a time.
class MbTilesFile
{
public:
    struct Bounds {
        double west = -180, south = -85.0511, east = 180, north = 85.0511;
    };

    // Nothing, with the reason in *problem (a Russian sentence naming the
    // file), for a file that is missing, not SQLite, or not a map file.
    static std::unique_ptr<MbTilesFile> open(const QString &path, QString *problem);
    ~MbTilesFile();

    // The file's own tile, as stored.
    std::optional<TilePicture> own(const TileId &t) const;
    // The file's own tile, or beyond its highest zoom the piece of the highest
    // tile above it scaled up (as PNG); nothing when the file has neither.
    std::optional<TilePicture> picture(const TileId &t) const;
    // The same, decoded; a null image when the file has neither.
    QImage image(const TileId &t) const;

    const QString &path() const { return m_path; }
    int minZoom() const { return m_minZoom; }
    int maxZoom() const { return m_maxZoom; }
    const Bounds &bounds() const { return m_bounds; }
    // Plain text, at most kMaxAttribution characters (the file's may be HTML).
    const QString &attribution() const { return m_attribution; }
    const QString &name() const { return m_name; }

    static constexpr int kQueryMs = 2000;
    static constexpr int kMaxAttribution = 300;

private:
    MbTilesFile() = default;
    bool covers(const TileId &t) const;
    std::optional<QByteArray> blob(int z, int x, int tmsRow) const;
    std::optional<QString> metadata(const char *name) const;

    QString m_path;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_tile = nullptr;
    int m_minZoom = 0, m_maxZoom = 0;
    Bounds m_bounds;
    QString m_attribution, m_name;
    mutable QMutex m_lock;
};

// A map file first, then the cache (and the network behind it) for what the
// file does not have.
class MapFileThenCache : public TileSource
{
    Q_OBJECT
public:
    MapFileThenCache(std::unique_ptr<MbTilesFile> file, TileSource *cache, QObject *parent = nullptr);
    ~MapFileThenCache() override;
    void get(const TileId &t, Answer answer) override;
    QString attribution() const override { return m_file->attribution(); }
    const MbTilesFile &file() const { return *m_file; }

private:
    std::unique_ptr<MbTilesFile> m_file;
    TileSource *m_cache;
};
