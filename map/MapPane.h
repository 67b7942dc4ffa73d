#pragma once

#include "LoadedTrack.h"

#include <QString>

#include <functional>
#include <optional>

class IniDocument;

// The status text when the map stops answering, whichever map it is.
inline QString mapUnavailableText()
{
    return QStringLiteral(u"Карта недоступна");
}

// What a map pane reaches of the window. A pane reports what the user does on
// the map; selecting the point is the selection's business, not the map's.
struct MapPaneHooks {
    std::function<void(const QString &)> setStatus; // Label1: a map that failed, the pointer's position
    std::function<void(const QString &)> setNotice; // Label3, beside the offline panel
    std::function<void(PointRef)> pointClicked; // a point of a track clicked on the map
    std::function<void(PointRef)> pointHovered; // the pointer over a point of a track
};

// What the program does around a map, which depends on how the map works.
// The defaults are those of the generated page.
struct MapHabits {
    // The readout of a selected point replaces the status text.
    bool selectionSetsStatus = true;
    // A load ends with the selection, and the chart's page, as they were.
    bool loadKeepsSelection = false;
    // The compare button shows or hides the compared track, which stays when
    // a new main track is opened. Otherwise the button fits the map to the
    // main or the compared track, and a new main track ends the comparison.
    bool compareShowsOrHides = false;
    // A click on a map point writes its readout to the status line.
    bool mapClickSetsStatus = true;
    // The pointer over a point of the map reads the point out, and over the
    // map writes its position (" Ш.… Д.…"), in the status line.
    bool pointerSetsStatus = false;
};

// The pointer's position on a map as the status line shows it: degrees cut,
// not rounded, to six places.
QString pointerPositionText(double lat, double lng);

// The one way the program reaches the map: putting tracks on it, marking a
// point, fitting the view, and picturing it; and what the window asks of it
// through its life. Callers are written once for every kind of map; each kind
// has its own implementation, and what a kind does not need stays neutral.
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
    virtual void ya_mark(PointRef point, double lat, double lng) = 0;
    // The exact call that clears the selection marker after a load.
    virtual void ya_mark_undefined() = 0;
    virtual void ya_pan() = 0;  // fit the map to the main track
    virtual void ya_pan1() = 0; // fit the map to the compared track
    // A whole track onto the map in place of the slot's one (an empty track
    // only clears it). By default the slot is cleared and each point added in
    // turn, progress(i) told before point i; a map that takes a track in one
    // piece does so and tells nothing.
    virtual void setTrack(TrackSlot slot, const LoadedTrack &track, const std::function<void(int)> &progress = {});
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

    // The point the user clicked on this map is marked there the way the map
    // marks its own clicks (a page that moved its marker itself needs nothing).
    virtual void markClickedPoint(PointRef /*point*/, double /*lat*/, double /*lng*/) {}
    // The minimum cover the main track's line is coloured against, on a map
    // that colours it; none: one colour.
    virtual void setMinCover(std::optional<double> /*metres*/) {}
    // The compared track shown on the map or hidden.
    virtual void showCompared(bool /*shown*/) {}
    virtual MapHabits habits() const { return {}; }
    // The end of a load on a map that keeps its selection over loads: the view
    // fitted to the main track and, unless previewPath is empty, the preview
    // taken once the map has drawn. False when it did not draw in time.
    virtual bool afterLoad(const QString &previewPath)
    {
        ya_pan();
        if (!previewPath.isEmpty())
            SaveMapPicture(previewPath);
        return true;
    }

    // The window's first activation. False, with the reason in *error, when the
    // map cannot be prepared: the rest of the activation is then not taken.
    virtual bool activate(QString * /*error*/) { return true; }
    // The settings file as read at activation (a key of the user's own, say).
    virtual void applySettings(const IniDocument & /*settings*/) {}
    // The pane goes (the window closes, another kind takes over): what it
    // keeps on disk for itself is removed.
    virtual void close() {}
    // Timer1: the pane follows the Internet connection. browserHeld: a load
    // keeps the view hidden; the connection is followed all the same.
    virtual void Timer1Timer(bool /*browserHeld*/ = false) {}
    // Yandex_tmr: clicks the map leaves for the program to fetch are fetched.
    // Throws TravikError for a click value that is not a whole number.
    virtual void pollClicks() {}
    // A new main track was opened: the click remembered last counts again.
    virtual void forgetLastClick() {}
    // The view may be shown at the end of a load.
    virtual bool mayShowView() const { return true; }
    // The area the map shows now, in degrees; nothing for a map that cannot say.
    virtual std::optional<GeoBounds> viewBounds() { return std::nullopt; }
};
