#pragma once

#include "ConnectionTest.h"
#include "MapPane.h"
#include "MapReadiness.h"
#include "TGMMap.h"
#include "TGMMarker.h"
#include "TGMPolyline.h"

#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <optional>

class QWebEngineView;
class QWidget;

// travik-gmap's map: the map operations over the map component, the
// connection following and the map's own events.
class GMapPane : public QObject, public MapPane
{
    Q_OBJECT
public:
    using Hooks = MapPaneHooks;
    GMapPane(QWebEngineView *view, QWidget *offlinePanel, Hooks hooks, ConnectionTest online, QObject *parent = nullptr);

    void setApiKey(const QString &key) { GMMap1.apiKey = key; }
    // The key for the maps API, when the user has one: GMapKey in [Main].
    void applySettings(const IniDocument &settings) override;

    void ya_setic(const QString &, const QString &, const QString &) override {}
    void ya_clear() override;
    void ya_clear1() override;
    void ya_add_point(int index, double lat, double lng) override;
    void ya_add_point1(int index, double lat, double lng) override;
    void ya_mark(PointRef point, double lat, double lng) override;
    void ya_mark_undefined() override;
    void ya_pan() override;
    void ya_pan1() override {}
    void SaveMapPicture(const QString &path) override;
    // The map is on and its API has arrived.
    bool IsOnline() const override { return GMMap1.active() && m_ready.ready(); }
    // A page that fails is given up on like one without its API; nothing is thrown.
    void flush() override;
    const MapReadiness &readiness() const { return m_ready; }
    // a track opened at start waits until the map has its API, or is known not to get it
    bool readyForTrack() override { return !m_online() || m_ready.settled(); }

    // "Сравнение": every compared line and marker shown or hidden.
    void showCompared(bool shown) override;
    void Timer1Timer(bool browserHeld = false) override;
    // A clicked marker red, the others of both tracks blue and green, and the map centred on it.
    void markClickedPoint(PointRef point, double lat, double lng) override;
    // The status text stays on a selection, a load keeps the selection, and
    // "Сравнение" shows or hides the compared track.
    static constexpr MapHabits kHabits{false, true, true, false, true};
    MapHabits habits() const override { return kHabits; }
    // After a load: fit to the main track and, when asked, the preview once
    // the map reports its tiles loaded (at most waitMs). False when the wait ran out.
    bool afterLoad(const QString &previewPath) override { return afterLoad(previewPath, 10000); }
    bool afterLoad(const QString &previewPath, int waitMs);

    bool MapPageLoaded = false;
    static QString iconPath(const char *file);

    TGMMap GMMap1;
    TGMPolyline GMPolyline1, GMPolyline2;
    TGMMarker GMMarker1, GMMarker2;

    void GMMap1AfterPageLoaded(bool first);
    void GMMap1MouseMove(double lat, double lng);
    // The page reports a marker by its index in its set.
    void markerMouseOver(int set, int marker);
    void markerClick(int set, int marker);

private:
    std::optional<PointRef> pointOfMarker(int set, int marker) const;
    void apply(MapReadiness::Action action);

    QWidget *m_offline;
    Hooks m_hooks;
    ConnectionTest m_online;
    MapReadiness m_ready;
    QElapsedTimer m_clock;
};
