#pragma once

#include "LoadedTrack.h"

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

// Where the report's map takes its tiles from: any source of Web Mercator
// tiles by zoom, column and row, with the text it must be credited with.
struct MapTiles {
    // The picture of a tile; none where no tile is available.
    std::function<std::optional<QImage>(int z, int x, int y)> tile;
    QString attribution;
    int maxZoom = 19;
};

class IniDocument;

// The tiles already here for the data folder: the map file the settings name
// (MapFile), then the tile cache the OpenStreetMap page fills. Read only, so
// the report never waits for the network.
MapTiles localMapTiles(const QString &dataFolder, const IniDocument &settings);

// A tile's bytes as a picture: PNG or JPEG only, checked by decoding, at most
// kMaxTileSide pixels a side and kMaxTileBytes long; none for anything else.
std::optional<QImage> decodeTile(const QByteArray &bytes);

// Web Mercator with 256-pixel tiles, as the tile servers cut the world.
namespace mercator {

inline constexpr int kTileSize = 256;
inline constexpr int kMaxTileSide = 1024;
inline constexpr qint64 kMaxTileBytes = qint64(4) << 20;
inline constexpr double kMaxLatitude = 85.0511287798;

// The place's pixel in the world picture at zoom z.
QPointF worldPixel(double lat, double lng, int z);
// Ground metres a pixel of zoom z spans at a latitude.
double metresPerPixel(double lat, int z);
// The largest zoom from 0 to maxZoom at which the extent fits into `size`
// pixels (0 when even that one does not).
int fitZoom(const GeoBounds &bounds, QSizeF size, int maxZoom);

} // namespace mercator
