#pragma once

#include "IniDocument.h"
#include "MapPaneFactory.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class TrackSet;
class QAction;
class QActionGroup;
class QMenu;
class QWidget;

// The map kind in use: the submenu "Карта" under "Настройка", the setting
// Map in Travik.ini, the pane of that kind, and the tracks already loaded
// drawn again on a new pane once it can show them. A new pane is brought to
// where the window's life has got to: activated and given the settings.
class MapKindSwitch : public QObject
{
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> paneChanged;   // the window points its callers at the new pane
        std::function<bool()> refused;       // a load runs: no switching now
        std::function<bool()> comparedShown; // the compared track belongs on the map
        std::function<bool()> loading;       // a load runs (asked quietly, by the timer)
    };
    // kind: the one the settings name, made at once.
    MapKindSwitch(MapKind kind, MapPaneParts parts, const TrackSet &tracks, Hooks hooks, QObject *parent = nullptr);
    ~MapKindSwitch() override;

    // Adds the submenu "Карта" to `menu` before `before`.
    void addMenu(QMenu *menu, QAction *before);
    // The submenu, for the map's other commands; none before addMenu.
    QMenu *menu() const { return m_menu; }
    // The button "Показать на карте OpenStreetMap" on the panel that stands
    // in for the program's own map when it cannot be shown.
    void addOfflineButton(QWidget *offlinePanel);
    // The OpenStreetMap map's tiles changed (a map file chosen, the cache
    // limit): a pane of that kind in use is made again with them.
    void setTileParts(const QString &mapFile, qint64 cacheLimitBytes);
    const MapPaneParts &parts() const { return m_parts; }

    MapKind kind() const { return m_kind; }
    // Makes the pane of that kind, keeps the choice and redraws the tracks.
    void setKind(MapKind kind);
    MapPane *pane() const { return m_pane.get(); }

    // The window's first activation; false, with the reason in *error, when
    // the map could not be prepared.
    bool activate(QString *error);
    void applySettings(const IniDocument &settings);
    // The window closes.
    void close();

    // Timer1: the pane follows the connection; a new pane gets the tracks.
    // held: a running load keeps the browser hidden.
    void Timer1Timer(bool held = false);

    // The minimum cover, for this pane and every one after it.
    void setMinCover(std::optional<double> metres);

    static QString ownCaption();

private:
    void redraw();
    void keep(MapKind kind);
    void remake();

    MapPaneParts m_parts;
    const TrackSet &m_tracks;
    Hooks m_hooks;
    MapKind m_kind = MapKind::Own;
    std::unique_ptr<MapPane> m_pane;
    bool m_activated = false;
    std::optional<IniDocument> m_settings; // none until the settings were read
    bool m_redrawPending = false;
    std::optional<double> m_minCover;
    QActionGroup *m_group = nullptr;
    QAction *m_own = nullptr, *m_osm = nullptr;
    QMenu *m_menu = nullptr;
};
