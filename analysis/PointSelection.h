#pragma once

#include "LoadedTrack.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ChartPane;
class MapPane;
class TrackSet;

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
    using Point = PointRef;
    PointSelection(ChartPane &pane, const TrackSet &tracks, MapPane &map, Hooks hooks, QObject *parent = nullptr);

    // The map that marks the selection (another kind of map has taken over).
    void setMap(MapPane &map);

    void pointerMoved(double axisValue);
    // A press on point `index` of chart series `series`. The chart is always
    // selected; a map that fails only makes the status line say so, once.
    void pointPressed(int series, int index);
    // A point the user clicked on the map: the map has its mark already. A
    // point that is not in the loaded track is ignored.
    void mapPointClicked(PointRef point);
    // The pointer over a point on the map: its readout, numbered from 1.
    void mapPointHovered(PointRef point);
    // Left/Right on the chart: the neighbour of the selected point on its
    // track is selected as a click on it would, and the page follows. With
    // nothing selected, or once the user paged away from the selection, the
    // first (last) point in view is taken.
    void step(int delta);
    // A point chosen elsewhere (the profile, a list): selected as a press on
    // it, its page brought into view.
    void selectAndShow(PointRef point);

    // Forgotten when its track is loaded again.
    std::optional<Point> current() const { return m_current; }

signals:
    // The selected point changed, or was forgotten.
    void selectionChanged();
    // The pointer over a point of the chart or the map.
    void pointerOver(PointRef point);

private:
    // Marks the point on the map; one without a position takes the mark off.
    void markOnMap(PointRef point);
    void select(PointRef point);

    ChartPane &m_pane;
    const TrackSet &m_tracks;
    MapPane *m_map;
    Hooks m_hooks;
    std::optional<Point> m_current;
    double m_viewWhenSelected = 0; // the chart's view start when the point was selected or shown
    bool m_mapFailureSaid = false;
};
