#include "MapPaneFactory.h"

#include "GMapPane.h"
#include "OsmMapPane.h"
#include "YandexMap.h"

MapKind mapKindFromSetting(const QString &value)
{
    return value.trimmed() == QLatin1String("OSM") ? MapKind::OpenStreetMap : MapKind::Own;
}

QString mapKindSetting(MapKind kind)
{
    return kind == MapKind::OpenStreetMap ? QStringLiteral("OSM") : QStringLiteral("Own");
}

std::unique_ptr<MapPane> makeMapPane(MapKind kind, const MapPaneParts &p)
{
    // Another kind keeps the habits of the program's own map: switching changes
    // the map, not the program. Only a click on an OpenStreetMap point always
    // writes its readout, in both programs, as it always has.
    MapHabits osm = p.generatedPage ? MapHabits{} : GMapPane::kHabits;
    osm.mapClickSetsStatus = true;
    if (kind == MapKind::OpenStreetMap)
        return std::make_unique<OsmMapPane>(p.view, p.offlinePanel, p.hooks,
                                            OsmMapPane::Tiles{p.tilesFolder, p.tileTemplate, p.userAgent, p.mapFile, p.cacheLimitBytes}, osm);
    if (p.generatedPage)
        return std::make_unique<YandexMap>(p.view, p.offlinePanel, p.hooks, p.online);
    return std::make_unique<GMapPane>(p.view, p.offlinePanel, p.hooks, p.online);
}
