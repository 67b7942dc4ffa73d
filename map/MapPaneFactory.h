#pragma once

#include "ConnectionTest.h"
#include "MapPane.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QWebEngineView;
class QWidget;

// The kinds of map: the program's own (the generated page in travik, the map
// component in travik-gmap) or OpenStreetMap. Travik.ini, [Main] Map=OSM
// selects OpenStreetMap; anything else, or nothing, the program's own.
enum class MapKind { Own, OpenStreetMap };

MapKind mapKindFromSetting(const QString &value);
QString mapKindSetting(MapKind kind);

// What any map pane is built from.
struct MapPaneParts {
    QWebEngineView *view = nullptr;
    QWidget *offlinePanel = nullptr;
    MapPaneHooks hooks;
    ConnectionTest online;
    bool generatedPage = true; // the program's own map is the generated page (travik)
    QString tilesFolder;       // <data folder>/Tiles
    QString tileTemplate;      // empty: the default
    QByteArray userAgent;      // "Travik/2.00"
    QString mapFile{};         // MapFile: an MBTiles file before the tiles; empty: none
    qint64 cacheLimitBytes = 0; // MapCacheMB; 0: no limit
};

// The one place that knows which class draws which kind.
std::unique_ptr<MapPane> makeMapPane(MapKind kind, const MapPaneParts &parts);
