#include "MapTiles.h"

#include "LocalTiles.h"
#include "TileCache.h"

#include <algorithm>
#include <cmath>

std::optional<QImage> decodeTile(const QByteArray &bytes)
{
    // the same checks as every tile the map shows
    QImage image = TileCache::decode(bytes);
    if (image.isNull())
        return std::nullopt;
    return image;
}

MapTiles localMapTiles(const QString &dataFolder, const IniDocument &settings)
{
    std::shared_ptr<const LocalTiles> here = localTiles(dataFolder, settings);
    MapTiles t;
    t.attribution = here->attribution();
    // the zoom is the one the line needs; where no tile is here the map is plain
    t.maxZoom = 19;
    t.tile = [here](int z, int x, int y) { return here->tile(z, x, y); };
    return t;
}

namespace mercator {

QPointF worldPixel(double lat, double lng, int z)
{
    const double world = kTileSize * std::ldexp(1.0, z);
    const double phi = std::clamp(lat, -kMaxLatitude, kMaxLatitude) * M_PI / 180;
    const double x = (lng + 180) / 360 * world;
    const double y = (1 - std::asinh(std::tan(phi)) / M_PI) / 2 * world;
    return {x, y};
}

double metresPerPixel(double lat, int z)
{
    // the equator's length over the world picture's width
    return 40075016.686 * std::cos(std::clamp(lat, -kMaxLatitude, kMaxLatitude) * M_PI / 180) /
           (kTileSize * std::ldexp(1.0, z));
}

int fitZoom(const GeoBounds &b, QSizeF size, int maxZoom)
{
    for (int z = std::max(0, maxZoom); z > 0; --z) {
        const QPointF nw = worldPixel(b.north, b.west, z), se = worldPixel(b.south, b.east, z);
        if (se.x() - nw.x() <= size.width() && se.y() - nw.y() <= size.height())
            return z;
    }
    return 0;
}

} // namespace mercator
