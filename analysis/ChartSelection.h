#pragma once

#include "TrackStore.h"

#include <QString>

#include <functional>

class ChartPane;
class MapPane;

// What pointing at and clicking on the chart does: the readout in the status
// line, the highlighted point, and the mark on the map.
class ChartSelection
{
public:
    struct Hooks {
        std::function<void(const QString &)> setStatus;
        std::function<bool()> comparisonShown; // SpeedButton7 enabled and down
        bool statusOnSelect = true;            // travik-gmap leaves the status line as it is
    };
    ChartSelection(ChartPane &pane, MapPane &map, Hooks hooks);

    void pointerMoved(double axisValue);
    // A press on point `index` of chart series `series`. The chart is always
    // selected; a map that fails only makes the status line say so, once.
    void pointPressed(int series, int index);
    static QString mapUnavailableText();
    // Left/Right on the chart: the neighbour of the highlighted point on its
    // track is selected as a click on it would, and the page follows. With
    // nothing highlighted the main track's first (last) point in view is taken.
    void step(int delta);

private:
    ChartPane &m_pane;
    MapPane &m_map;
    Hooks m_hooks;
    bool m_mapFailureSaid = false;
};
