#include "MapKindSwitch.h"

#include "ChartPane.h"
#include "IniDocument.h"
#include "MapScripts.h"
#include "SettingsFile.h"
#include "TrackStore.h"
#include "UserDialogs.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

MapKindSwitch::MapKindSwitch(MapKind kind, MapPaneParts parts, ChartPane &chart, Hooks hooks, QObject *parent)
    : QObject(parent), m_parts(std::move(parts)), m_chart(chart), m_hooks(std::move(hooks)), m_kind(kind)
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
    if (m_hooks.refused && m_hooks.refused()) {
        if (m_own)
            (m_kind == MapKind::OpenStreetMap ? m_osm : m_own)->setChecked(true);
        return;
    }
    keep(kind);
    if (kind == m_kind)
        return;
    m_kind = kind;
    // The old pane goes first: the new one takes its view over.
    m_pane->close();
    m_pane.reset();
    m_pane = makeMapPane(kind, m_parts);
    // The window and the selection follow the new pane before a message box
    // can run the event loop: its timers must not reach the pane just gone.
    if (m_hooks.paneChanged)
        m_hooks.paneChanged();
    QString error;
    if (m_activated && !m_pane->activate(&error))
        userDialogs().showMessage(error);
    if (m_settings)
        m_pane->applySettings(*m_settings);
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
    m_activated = true;
    return m_pane->activate(error);
}

void MapKindSwitch::applySettings(const IniDocument &settings)
{
    m_settings = settings;
    m_pane->applySettings(settings);
}

void MapKindSwitch::close()
{
    m_pane->close();
}

void MapKindSwitch::Timer1Timer(bool held)
{
    m_pane->Timer1Timer(held);
    if (m_redrawPending && m_pane->IsOnline() && !(m_hooks.refused && m_hooks.refused())) {
        m_redrawPending = false;
        redraw();
    }
}

void MapKindSwitch::redraw()
{
    MapPane &m = *m_pane;
    mapscripts::setDeliveredIcons(m);
    m.ya_clear();
    const int main = m_chart.pointCount(TrackSlot::Main);
    for (int i = 0; i < main; ++i)
        m.ya_add_point(i, MainTrack[size_t(i)].Lat, MainTrack[size_t(i)].Lng);
    m.ya_clear1();
    const int compared = m_hooks.comparedShown && m_hooks.comparedShown() ? m_chart.pointCount(TrackSlot::Compared) : 0;
    for (int i = 0; i < compared; ++i)
        m.ya_add_point1(i, ComparedTrack[size_t(i)].Lat, ComparedTrack[size_t(i)].Lng);
    m.ya_mark_undefined();
    if (main > 0)
        m.ya_pan();
    m.flush();
}
