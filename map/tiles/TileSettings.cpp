#include "TileSettings.h"

#include "IniDocument.h"

TileSettings TileSettings::read(const IniDocument &settings)
{
    TileSettings s;
    s.addressTemplate = settings.readString(u"Main", u"MapTiles", QString()).trimmed();
    s.mapFile = settings.readString(u"Main", u"MapFile", QString()).trimmed();
    s.bulkAllowed = settings.readString(u"Main", u"MapTilesBulk", QString()).trimmed() == QLatin1String("1");
    const int mb = settings.readInt(u"Main", u"MapCacheMB", kDefaultCacheMB);
    // a limit too small to hold one screen of tiles would empty the cache at every step
    s.cacheMB = mb <= 0 ? kDefaultCacheMB : qBound(10, mb, 1 << 20);
    return s;
}
