#pragma once

#include <QStringList>

// travik-cli export TRACK.trs [-o FILE] [--format csv|gpx|kml|geojson|gpkg|shp|dxf];
// returns the exit code.
int runExport(const QStringList &args);
