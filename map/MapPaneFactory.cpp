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
    const MapPaneHooks hooks{p.setStatus, p.chart, p.setNotice};
    if (kind == MapKind::OpenStreetMap)
        return std::make_unique<OsmMapPane>(p.view, p.offlinePanel, hooks,
                                            OsmMapPane::Tiles{p.tilesFolder, p.tileTemplate, p.userAgent});
    if (p.generatedPage)
        return std::make_unique<YandexMap>(p.view, p.offlinePanel, hooks, p.online);
    auto gmap = std::make_unique<GMapPane>(p.view, p.offlinePanel, hooks, p.online);
    gmap->setApiKey(p.apiKey);
    return gmap;
}
