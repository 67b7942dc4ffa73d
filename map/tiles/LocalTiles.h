#pragma once

#include <QImage>
#include <QString>

#include <memory>
#include <optional>

class IniDocument;

// Tiles that are already here: the map file named in the settings, then the
// disk cache. No network and no event loop: it answers at once, from any
// thread, so that the report can draw its map from the tiles the
// OpenStreetMap page showed.
class LocalTiles
{
public:
    virtual ~LocalTiles() = default;
    // The tile of the web map's grid (rows from the north), decoded; nothing
    // when neither the map file nor the cache has it. Beyond the map file's
    // highest zoom, its highest tile above is cut and scaled up.
    virtual std::optional<QImage> tile(int z, int x, int y) const = 0;
    // Plain text to print beside the map: the map file's, then the tile server's.
    virtual QString attribution() const = 0;
    // The highest zoom with tiles of their own: the map file's when one is in
    // use, else the deepest zoom in the cache; -1 when there are no tiles at all.
    virtual int maxZoom() const = 0;
    // Why the map file named in the settings is not used (a Russian
    // sentence); empty when it is, or when none is named.
    virtual QString problem() const = 0;
};

// dataFolder: the program's data folder (its "Tiles" folder is the cache);
// the map file is MapFile of Travik.ini.
std::unique_ptr<LocalTiles> localTiles(const QString &dataFolder, const IniDocument &settings);
