#pragma once

#include <QString>

#include <functional>

class ChartPane;

// What a map pane reaches of the window: the status text, the chart it
// selects on, and the notice beside the offline panel (Label3).
struct MapPaneHooks {
    std::function<void(const QString &)> setStatus;
    ChartPane *chart = nullptr;
    std::function<void(const QString &)> setNotice;
};

// The one way the program reaches the map: putting tracks on it, marking a
// point, fitting the view, and picturing it. Callers are written once for
// both programs; each program has its own implementation.
class MapPane
{
public:
    virtual ~MapPane() = default;

    // Icon addresses of main points, compared points and the selection marker.
    virtual void ya_setic(const QString &mainIcon, const QString &comparedIcon, const QString &markIcon) = 0;
    virtual void ya_clear() = 0;  // the main track leaves the map
    virtual void ya_clear1() = 0; // the compared track leaves the map
    virtual void ya_add_point(int index, double lat, double lng) = 0;
    virtual void ya_add_point1(int index, double lat, double lng) = 0;
    // name: the index text, or "1-" and the index text for the compared track
    virtual void ya_mark(const QString &name, double lat, double lng) = 0;
    // The exact call that clears the selection marker after a load.
    virtual void ya_mark_undefined() = 0;
    virtual void ya_pan() = 0;  // fit the map to the main track
    virtual void ya_pan1() = 0; // fit the map to the compared track
    // Throws TravikError when the picture cannot be written.
    virtual void SaveMapPicture(const QString &path) = 0;
    // The map can be drawn now (a remote maps API: connected and arrived).
    virtual bool IsOnline() const = 0;
    // Sends what is still queued. The program's panes report a failing map in
    // the status line themselves; a pane that throws TravikError is tolerated.
    virtual void flush() {}
    // Returns once the map has drawn what it was sent (bounded), at once when
    // there is nothing to wait for: before a picture of it is taken.
    virtual void waitUntilDrawn() {}
    // The map can take a track now, or never will (offline). A track opened
    // right at start waits for it, so that it lands on the map.
    virtual bool readyForTrack() { return true; }
};
