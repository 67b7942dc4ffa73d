#pragma once

#include "LoadedTrack.h"
#include "MapTiles.h"

#include <QRectF>

#include <optional>

class QPainter;

// The whole-track map of the report, drawn by the program itself: tiles at
// the zoom that fits the line, the line in the map's depth colours, start and
// end, chainage ticks, a scale bar, a north arrow and the tiles' credit.
struct MapDrawing {
    const LoadedTrack *main = nullptr;
    const LoadedTrack *compared = nullptr; // drawn under the main line when given
    std::optional<double> minCover;
    const MapTiles *tiles = nullptr;
};

struct MapOutcome {
    int zoom = -1;        // none while no point has a position
    int tilesShown = 0, tilesMissing = 0;
};

// tilePixelsPerUnit: how many tile pixels fall on one unit of the painter, so
// that a page gets tiles at a resolution fit for paper.
MapOutcome drawTrackMap(QPainter &p, const QRectF &rect, const MapDrawing &map, double tilePixelsPerUnit = 1.5);

// Round chainage between the ticks along the line: 1, 2 or 5 times a power of
// ten giving at most ten ticks.
double chainageTickStep(double length);

// The colours of the map's line, as the window's map draws it.
QColor depthClassColour(char depthClass);
QColor comparedLineColour();
