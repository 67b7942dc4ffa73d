#pragma once

#include "MapPane.h"

#include <QImage>
#include <QObject>
#include <QVector>

#include <functional>
#include <optional>
#include <vector>

class PageScripts;
class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;
class TileCache;
class TileSource;

// The OpenStreetMap map: a local Leaflet page whose tiles come through the
// program's disk cache, so it works without any maps service and is never
// covered by the offline panel. The tracks are kept here and sent whole, one
// array per track, whenever they changed; a page that (re)loads gets them all.
class OsmMapPane : public QObject, public MapPane
{
    Q_OBJECT
public:
    using Hooks = MapPaneHooks;
    struct Tiles {
        QString folder;          // <data folder>/Tiles
        QString addressTemplate; // empty: the default
        QByteArray userAgent;    // "Travik/2.00"
        QString mapFile{};       // an MBTiles file to draw from first; empty: none
        qint64 cacheLimitBytes = 0; // 0: no limit
    };
    // habits: those of the program's own map, which this one stands in for.
    OsmMapPane(QWebEngineView *view, QWidget *offlinePanel, Hooks hooks, const Tiles &tiles, MapHabits habits = {},
               QObject *parent = nullptr);
    ~OsmMapPane() override;

    void ya_setic(const QString &, const QString &, const QString &) override {}
    void ya_clear() override;
    void ya_clear1() override;
    void ya_add_point(int index, double lat, double lng) override;
    void ya_add_point1(int index, double lat, double lng) override;
    void ya_mark(PointRef point, double lat, double lng) override;
    void ya_mark_undefined() override;
    void ya_pan() override;
    void ya_pan1() override;
    // The whole track as one array.
    void setTrack(TrackSlot slot, const LoadedTrack &track, const std::function<void(int)> &progress = {}) override;
    // Once the tiles in view have loaded (at most kTilesWaitMs).
    void SaveMapPicture(const QString &path) override;
    // The page is up: it needs no network.
    bool IsOnline() const override { return m_ready; }
    // A track opened at start waits for the page, so that it is drawn and pictured.
    bool readyForTrack() override { return m_ready; }
    void flush() override;

    void showCompared(bool shown) override;
    // The main track's line red below the minimum, amber close above it, blue deeper, with a legend.
    void setMinCover(std::optional<double> metres) override;
    void Timer1Timer(bool browserHeld = false) override;
    // The page has put its mark there itself; it is kept for a page that loads again.
    void markClickedPoint(PointRef point, double lat, double lng) override;
    MapHabits habits() const override { return m_habits; }
    // Once the page has drawn what it was sent: a few animation frames (at most 1 s).
    void waitUntilDrawn() override;
    // True when the tiles in view finished loading within waitMs.
    bool waitForTiles(int waitMs = kTilesWaitMs);
    QWebEngineView *view() const { return m_view; }
    // Why the map file is not used; empty when it is or when there is none.
    const QString &mapFileProblem() const { return m_mapFileProblem; }
    // What the page shows now, in degrees; nothing while the page is not up.
    std::optional<GeoBounds> viewBounds() override;

    static constexpr int kTilesWaitMs = 5000;

    // From the page.
    void pageReady();
    void pointClicked(const QString &name);
    void pointerMoved(double lat, double lng);
    void pointHovered(const QString &name);

private:
    void run(const QString &script);
    void sendTracks();
    void sendLegend();
    void waitForFrames(int frames);
    void setPoint(int track, int index, double lat, double lng);

    QWebEngineView *m_view;
    QWidget *m_offline;
    Hooks m_hooks;
    MapHabits m_habits;
    QWebEngineProfile *m_profile;
    QWebEnginePage *m_page;
    PageScripts *m_scripts;
    TileCache *m_cache;
    TileSource *m_tiles; // the map file first when there is one, else the cache
    QString m_mapFileProblem;
    QWebChannel *m_channel;
    bool m_ready = false;
    bool m_failureSaid = false;
    QVector<double> m_points[2]; // lat, lng of each point; NaN for one without a position
    std::vector<double> m_depths; // of the main track's points, for the line's colours
    std::optional<double> m_minCover;
    bool m_dirty[2] = {false, false};
    bool m_shown[2] = {true, true};
    QString m_markName = QStringLiteral("undefined");
    double m_markLat = 0, m_markLng = 0;
    int m_fitted = -1; // the track the view was fitted to last
    QImage m_picture;
};

// What the page calls back; the web channel exposes it as "bridge".
class OsmBridge : public QObject
{
    Q_OBJECT
public:
    explicit OsmBridge(OsmMapPane *pane) : QObject(pane), m_pane(pane) {}
    Q_INVOKABLE void pageReady();
    Q_INVOKABLE void pointClicked(const QString &name);
    Q_INVOKABLE void pointerMoved(double lat, double lng);
    Q_INVOKABLE void pointHovered(const QString &name);

private:
    OsmMapPane *m_pane;
};
