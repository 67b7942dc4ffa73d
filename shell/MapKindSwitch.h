#pragma once

#include "MapPaneFactory.h"

#include <QObject>

#include <functional>
#include <memory>

class GMapPane;
class OsmMapPane;
class QAction;
class QActionGroup;
class QMenu;
class YandexMap;

// The map kind in use: the submenu "Карта" under "Настройка", the setting
// Map in Travik.ini, the pane of that kind, and the tracks already loaded
// drawn again on a new pane once it can show them.
class MapKindSwitch : public QObject
{
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> paneChanged;   // the window points its callers at the new pane
        std::function<bool()> refused;       // a load runs: no switching now
        std::function<bool()> comparedShown; // the compared track belongs on the map
    };
    MapKindSwitch(MapPaneParts parts, Hooks hooks, QObject *parent = nullptr);
    ~MapKindSwitch() override;

    // Adds the submenu "Карта" to `menu` before `before`.
    void addMenu(QMenu *menu, QAction *before);

    MapKind kind() const { return m_kind; }
    // Makes the pane of that kind, keeps the choice and redraws the tracks.
    void setKind(MapKind kind);
    MapPane *pane() const { return m_pane.get(); }
    YandexMap *yandexMap() const;
    GMapPane *gmapPane() const;
    OsmMapPane *osmPane() const;
    void setApiKey(const QString &key);

    // Timer1: the pane follows the connection; a new pane gets the tracks.
    // held: a running load keeps the browser hidden.
    void Timer1Timer(bool held = false);
    // The end of a load where the map component's rules apply (travik-gmap).
    bool afterLoad(const QString &previewPath);
    void showCompared(bool shown);

    QAction *ownItem() const { return m_own; }
    QAction *osmItem() const { return m_osm; }

    static MapKind savedKind();
    static QString ownCaption();

private:
    void redraw();
    void keep(MapKind kind);

    MapPaneParts m_parts;
    Hooks m_hooks;
    MapKind m_kind = MapKind::Own;
    std::unique_ptr<MapPane> m_pane;
    bool m_redrawPending = false;
    QActionGroup *m_group = nullptr;
    QAction *m_own = nullptr, *m_osm = nullptr;
};
