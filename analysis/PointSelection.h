#pragma once

#include "TrackStore.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ChartPane;
class MapPane;

// Selecting a point of a track, whichever way it comes (a press on the chart,
// a key, a click on the map): the point's markers, the chart page, the readout
// in the status line and the mark on the map; and the point selected now.
// Pointing at the chart or at a point on the map reads the point out.
class PointSelection : public QObject
{
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const QString &)> setStatus;
        std::function<bool()> comparisonShown; // SpeedButton7 enabled and down
    };
    struct Point {
        TrackSlot slot;
        int index;
        bool operator==(const Point &) const = default;
    };
    PointSelection(ChartPane &pane, MapPane &map, Hooks hooks, QObject *parent = nullptr);

    // The map that marks the selection (another kind of map has taken over).
    void setMap(MapPane &map);

    void pointerMoved(double axisValue);
    // A press on point `index` of chart series `series`. The chart is always
    // selected; a map that fails only makes the status line say so, once.
    void pointPressed(int series, int index);
    // A point the user clicked on the map: the map has its mark already. A
    // point that is not in the loaded track is ignored.
    void mapPointClicked(TrackSlot slot, int index);
    // The pointer over a point on the map: its readout, numbered from 1.
    void mapPointHovered(TrackSlot slot, int index);
    // Left/Right on the chart: the neighbour of the selected point on its
    // track is selected as a click on it would, and the page follows. With
    // nothing selected the main track's first (last) point in view is taken.
    void step(int delta);

    // Forgotten when its track is loaded again.
    std::optional<Point> current() const { return m_current; }

private:
    bool inTrack(TrackSlot slot, int index) const;

    ChartPane &m_pane;
    MapPane *m_map;
    Hooks m_hooks;
    std::optional<Point> m_current;
    bool m_mapFailureSaid = false;
};
