#pragma once

#include <QStringList>

// travik-cli export TRACK.trs [-o FILE] [--format csv|gpx|kml|geojson];
// returns the exit code.
int runExport(const QStringList &args);
