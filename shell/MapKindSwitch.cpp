/*
 * Keeps one map pane of the chosen kind, rebuilds it when the kind or the OpenStreetMap tile parts
 * change, and saves the choice as Main/Map in the settings. Each pane made by remake gets the
 * minimum cover, activation and settings the window has already given. Timer1Timer redraws the
 * tracks on it once the pane is online and no load runs. The menu's two checkable items form an
 * exclusive group that setKind keeps in step, including when a load refuses the switch.
 */
#include "MapKindSwitch.h"

#include "IniDocument.h"
#include "MapScripts.h"
#include "SettingsFile.h"
#include "TrackSet.h"
#include "UserDialogs.h"

#include <QAction>
#include <QActionGroup>
#include <QLayout>
#include <QMenu>
#include <QPushButton>

MapKindSwitch::MapKindSwitch(MapKind kind, MapPaneParts parts, const TrackSet &tracks, Hooks hooks, QObject *parent)
    : QObject(parent), m_parts(std::move(parts)), m_tracks(tracks), m_hooks(std::move(hooks)), m_kind(kind)
{
    m_pane = makeMapPane(m_kind, m_parts);
}

MapKindSwitch::~MapKindSwitch() = default;

QString MapKindSwitch::ownCaption()
{
    return QStringLiteral(u"Встроенная карта");
}

void MapKindSwitch::addMenu(QMenu *menu, QAction *before)
{
    // Mnemonics: "И", "К" and "р" are taken in the settings menu.
    auto *sub = new QMenu(QStringLiteral(u"К&арта"), menu);
    sub->setObjectName(QStringLiteral("MapKindMenu"));
    sub->menuAction()->setObjectName(QStringLiteral("MapKindMenu"));
    menu->insertMenu(before, sub);
    m_menu = sub;
    m_group = new QActionGroup(this);
    m_group->setExclusive(true);
    m_own = sub->addAction(QLatin1Char('&') + ownCaption());
    m_own->setObjectName(QStringLiteral("MapKindOwn"));
    m_osm = sub->addAction(QStringLiteral("&OpenStreetMap"));
    m_osm->setObjectName(QStringLiteral("MapKindOsm"));
    for (QAction *a : {m_own, m_osm}) {
        a->setCheckable(true);
        m_group->addAction(a);
    }
    (m_kind == MapKind::OpenStreetMap ? m_osm : m_own)->setChecked(true);
    connect(m_own, &QAction::triggered, this, [this] { setKind(MapKind::Own); });
    connect(m_osm, &QAction::triggered, this, [this] { setKind(MapKind::OpenStreetMap); });
}

void MapKindSwitch::setKind(MapKind kind)
{
    // The click has already moved the exclusive check, so it is put back on the kind still in use.
    if (m_hooks.refused && m_hooks.refused()) {
        if (m_own)
            (m_kind == MapKind::OpenStreetMap ? m_osm : m_own)->setChecked(true);
        return;
    }
    // The choice is saved even when it equals the current kind, so a repeated click still rewrites
    // the key.
    keep(kind);
    if (m_own) // a switch from elsewhere than the menu shows there too
        (kind == MapKind::OpenStreetMap ? m_osm : m_own)->setChecked(true);
    if (kind == m_kind)
        return;
    m_kind = kind;
    remake();
}

void MapKindSwitch::setTileParts(const QString &mapFile, qint64 cacheLimitBytes)
{
    m_parts.mapFile = mapFile;
    m_parts.cacheLimitBytes = cacheLimitBytes;
    // The parts are kept in any case and used by the next pane of that kind; a pane in use is
    // rebuilt only when it is OpenStreetMap and no load runs.
    if (m_kind == MapKind::OpenStreetMap && !(m_hooks.refused && m_hooks.refused()))
        remake();
}

void MapKindSwitch::addOfflineButton(QWidget *offlinePanel)
{
    auto *button = new QPushButton(QStringLiteral(u"Показать на карте OpenStreetMap"), offlinePanel);
    button->setObjectName(QStringLiteral("ShowOnOsmButton"));
    button->setToolTip(QStringLiteral(u"Карта OpenStreetMap не нуждается в сервисе карт: без сети она показывает "
                                      u"файл карты и загруженные ранее тайлы (меню «Настройка» → «Карта»)"));
    // Without a layout the button is still a child of the panel but is not placed.
    if (offlinePanel->layout())
        offlinePanel->layout()->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this] { setKind(MapKind::OpenStreetMap); });
}

void MapKindSwitch::remake()
{
    // The old pane goes first: the new one takes its view over.
    m_pane->close();
    m_pane.reset();
    m_pane = makeMapPane(m_kind, m_parts);
    // The cover set earlier applies to every pane, so the new one is given it again.
    m_pane->setMinCover(m_minCover);
    // The window and the selection follow the new pane before a message box
    // can run the event loop: its timers must not reach the pane just gone.
    if (m_hooks.paneChanged)
        m_hooks.paneChanged();
    QString error;
    // The pane is activated here only if the window's first activation has already happened;
    // otherwise activate does it later.
    if (m_activated && !m_pane->activate(&error))
        userDialogs().showMessage(error);
    if (m_settings)
        m_pane->applySettings(*m_settings);
    // The redraw stays pending until a tick finds the pane online and no load running.
    m_redrawPending = true;
    Timer1Timer();
}

void MapKindSwitch::keep(MapKind kind)
{
    // Only this key changes; a file that could not be read is not replaced.
    const QString path = settingsFilePath();
    IniDocument::LoadStatus status;
    IniDocument ini = IniDocument::load(path, &status);
    if (status != IniDocument::LoadStatus::Ok && status != IniDocument::LoadStatus::Missing)
        return;
    ini.setString(u"Main", u"Map", mapKindSetting(kind));
    QString error;
    if (!ini.save(path, &error))
        userDialogs().showMessage(error);
}

bool MapKindSwitch::activate(QString *error)
{
    // Set even when activation fails, so each later pane is activated again by remake.
    m_activated = true;
    return m_pane->activate(error);
}

void MapKindSwitch::applySettings(const IniDocument &settings)
{
    m_settings = settings;
    m_pane->applySettings(settings);
}

void MapKindSwitch::setMinCover(std::optional<double> metres)
{
    m_minCover = metres;
    m_pane->setMinCover(metres);
}

void MapKindSwitch::close()
{
    m_pane->close();
}

void MapKindSwitch::Timer1Timer(bool held)
{
    m_pane->Timer1Timer(held);
    // The timer only waits for the load to end; refusing is for the user's commands.
    if (m_redrawPending && m_pane->IsOnline() && !(m_hooks.loading && m_hooks.loading())) {
        m_redrawPending = false;
        redraw();
    }
}

void MapKindSwitch::redraw()
{
    MapPane &m = *m_pane;
    mapscripts::setDeliveredIcons(m);
    m.setTrack(TrackSlot::Main, m_tracks.main());
    const bool compared = m_hooks.comparedShown && m_hooks.comparedShown();
    // When the compared track is not shown, an empty track is set so that one drawn before leaves
    // the map.
    m.setTrack(TrackSlot::Compared, compared ? m_tracks.compared() : LoadedTrack());
    m.ya_mark_undefined();
    // Panning needs a main track; with none the view is left where it is.
    if (!m_tracks.main().isEmpty())
        m.ya_pan();
    m.flush();
}
