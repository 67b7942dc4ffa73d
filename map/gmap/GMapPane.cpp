/*
 * Adapts the GMMap1 page object to the map pane operations. The main track is GMPolyline1 with
 * GMMarker1 in blue, the compared track is GMPolyline2 with GMMarker2 in green, and the selected
 * marker is red. Operations do nothing while IsOnline is false. flush sends the queued work, and a
 * failure marks the shared MapReadiness and unloads the page, which Timer1Timer otherwise drives
 * from tick. Page events arrive through queued connections; the first page-load report marks the
 * API arrived and rebuilds the map objects.
 */
#include "GMapPane.h"

#include "ProgramEnding.h"
#include "IniDocument.h"
#include "NumberFormat.h"
#include "ProgramFolder.h"
#include "StandardMessages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWebEngineView>
#include <QWidget>

#include <cmath>
#include <optional>
#include <utility>

GMapPane::GMapPane(QWebEngineView *view, QWidget *offlinePanel, Hooks hooks, ConnectionTest online, QObject *parent)
    : QObject(parent), GMMap1(view, this), GMPolyline1(GMMap1, QStringLiteral("GMPolyline1")),
      GMPolyline2(GMMap1, QStringLiteral("GMPolyline2")), GMMarker1(GMMap1, 1), GMMarker2(GMMap1, 2),
      m_offline(offlinePanel), m_hooks(std::move(hooks)), m_online(std::move(online))
{
    GMPolyline1.strokeColor = Qt::blue;
    // Only the main line carries repeated symbols; the compared line's symbolRepeat stays 0.
    GMPolyline1.symbolOffset = 10;
    GMPolyline1.symbolRepeat = 10;
    GMPolyline1.symbolFill = Qt::blue;
    GMPolyline1.symbolOutline = Qt::black;
    GMPolyline2.strokeColor = Qt::green;
    GMPolyline2.symbolRepeat = 0;
    // Queued: the handlers talk to the page again, which they cannot do from
    // inside the page's own call.
    connect(&GMMap1, &TGMMap::afterPageLoaded, this, &GMapPane::GMMap1AfterPageLoaded, Qt::QueuedConnection);
    connect(&GMMap1, &TGMMap::mouseMove, this, &GMapPane::GMMap1MouseMove, Qt::QueuedConnection);
    connect(&GMMap1, &TGMMap::markerMouseOver, this, &GMapPane::markerMouseOver, Qt::QueuedConnection);
    connect(&GMMap1, &TGMMap::markerClick, this, &GMapPane::markerClick, Qt::QueuedConnection);
    // m_clock supplies the monotonic time that MapReadiness compares against kApiWaitMs and
    // kRetryMs.
    m_clock.start();
}

void GMapPane::flush()
{
    if (!IsOnline())
        return;
    try {
        GMMap1.flush();
    } catch (const TravikError &) {
        // The page's words stay inside: the user learns only that the map is out.
        const bool say = m_ready.callFailed(m_clock.elapsed());
        apply(MapReadiness::Action::Unload);
        // Runs at once so the view is hidden and the server-unavailable notice is shown without
        // waiting for the timer.
        Timer1Timer();
        if (say && m_hooks.setStatus)
            m_hooks.setStatus(mapUnavailableText());
    }
}

QString GMapPane::iconPath(const char *file)
{
    // the folder path ends with a separator, and "/media/" follows: two meet
    return deliveredRoot(QStringLiteral("media")) + QStringLiteral("/") + QStringLiteral("/media/") +
           QString::fromLatin1(file);
}

void GMapPane::ya_clear()
{
    if (!IsOnline())
        return;
    GMPolyline1.clear();
    GMMarker1.clear();
}

void GMapPane::ya_clear1()
{
    if (!IsOnline())
        return;
    GMMarker2.clear();
    GMPolyline2.clear();
}

namespace {
// A point without a fix would pull the line and the fit to 0° N 0° E: it stays
// on the chart only.
bool placed(double lat, double lng)
{
    // A TrackPoint is built only to reuse hasPosition's test for a fix.
    TrackPoint p;
    p.Lat = lat;
    p.Lng = lng;
    return hasPosition(p);
}
} // namespace

void GMapPane::ya_add_point(int index, double lat, double lng)
{
    // Unplaced points get no marker, so a marker set can lack some point indexes; ya_mark falls
    // back to the undefined mark for those.
    if (!IsOnline() || !placed(lat, lng))
        return;
    GMPolyline1.addPoint(lat, lng);
    // The label is 1-based: index 0 is labelled with 1.
    GMMarker1.add(index, lat, lng, QStringLiteral(u"Точка %1").arg(index + 1), iconPath("dot_blue.png"));
}

void GMapPane::ya_add_point1(int index, double lat, double lng)
{
    if (!IsOnline() || !placed(lat, lng))
        return;
    GMPolyline2.addPoint(lat, lng);
    GMMarker2.add(index, lat, lng, QStringLiteral(u"Точка %1").arg(index + 1), iconPath("dot_green.png"));
}

void GMapPane::applySettings(const IniDocument &settings)
{
    // An absent key gives an empty string.
    setApiKey(settings.readString(u"Main", u"GMapKey", QString()));
}

// The coordinates are ignored; the marker found by point index already holds its place.
void GMapPane::ya_mark(PointRef point, double, double)
{
    if (!IsOnline())
        return;
    const bool compared = point.slot == TrackSlot::Compared;
    const int marker = (compared ? GMMarker2 : GMMarker1).markerOf(point.index);
    if (marker < 0) {
        ya_mark_undefined();
        return;
    }
    // Both sets are reset first so that at most one marker across both tracks is red.
    GMMarker1.setAllIcons(iconPath("dot_blue.png"));
    GMMarker2.setAllIcons(iconPath("dot_green.png"));
    (compared ? GMMarker2 : GMMarker1).setIcon(marker, iconPath("dot_red.png"));
    (compared ? GMPolyline2 : GMPolyline1).zoomToPoints();
    (compared ? GMMarker2 : GMMarker1).centerOn(marker);
    flush();
}

void GMapPane::ya_mark_undefined()
{
    if (!IsOnline())
        return;
    // no marker red: the selected point has no place on the map
    GMMarker1.setAllIcons(iconPath("dot_blue.png"));
    GMMarker2.setAllIcons(iconPath("dot_green.png"));
    flush();
}

void GMapPane::ya_pan()
{
    if (!IsOnline())
        return;
    GMPolyline1.zoomToPoints();
    flush();
}

void GMapPane::SaveMapPicture(const QString &path)
{
    GMMap1.saveToJpeg(path);
}

void GMapPane::showCompared(bool shown)
{
    if (!IsOnline())
        return;
    // The compared line and its markers are hidden or shown together.
    GMPolyline2.setVisible(shown);
    GMMarker2.setVisible(shown);
    flush();
}

void GMapPane::apply(MapReadiness::Action action)
{
    if (action == MapReadiness::Action::Navigate) {
        GMMap1.setActive(false); // a retry loads the page afresh
        GMMap1.setActive(true);
    } else if (action == MapReadiness::Action::Unload) {
        GMMap1.setActive(false);
    }
}

void GMapPane::Timer1Timer(bool browserHeld)
{
    // browserHeld keeps the view hidden yet enabled while the page itself stays loaded.
    apply(m_ready.tick(m_online(), m_clock.elapsed()));
    QWebEngineView *view = GMMap1.view();
    if (m_ready.showsPage()) {
        view->setEnabled(true);
        view->setVisible(!browserHeld);
        m_offline->hide();
    } else {
        view->setEnabled(false);
        view->setVisible(false);
        if (m_hooks.setNotice)
            m_hooks.setNotice(m_ready.notice());
        m_offline->show();
        m_offline->raise();
    }
}

bool GMapPane::afterLoad(const QString &previewPath, int waitMs)
{
    // Cleared before ya_pan so only a load report arriving after this call ends the wait.
    MapPageLoaded = false;
    ya_pan();
    if (previewPath.isEmpty())
        return true;
    QElapsedTimer waited;
    waited.start();
    // Pumping events lets the queued afterPageLoaded run. The wait ends early if the map goes
    // offline or the program is ending, and then no preview is saved.
    while (!MapPageLoaded && waited.elapsed() < waitMs && IsOnline() && !programEnding())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!MapPageLoaded)
        return false;
    SaveMapPicture(previewPath);
    return true;
}

void GMapPane::GMMap1AfterPageLoaded(bool first)
{
    if (!GMMap1.active())
        return; // a report of a page that was dropped meanwhile
    // Only the first report of a page rebuilds it: apiArrived (which counts only while Waiting),
    // then the map and both lines, with the marker sets forgetting what an earlier page held.
    if (first) {
        m_ready.apiArrived();
        GMMap1.DoMap();
        GMPolyline1.create();
        GMPolyline2.create();
        GMMarker1.forget();
        GMMarker2.forget();
        GMMap1.send();
    }
    // Set on every report, first or not, which is what ends afterLoad's wait.
    MapPageLoaded = true;
}

void GMapPane::GMMap1MouseMove(double lat, double lng)
{
    m_hooks.setStatus(pointerPositionText(lat, lng));
}

std::optional<PointRef> GMapPane::pointOfMarker(int set, int marker) const
{
    // Set 2 is the compared track; any other set number reads the main markers. A negative point
    // gives none.
    const int point = (set == 2 ? GMMarker2 : GMMarker1).pointAt(marker);
    if (point < 0)
        return std::nullopt;
    return PointRef{set == 2 ? TrackSlot::Compared : TrackSlot::Main, point};
}

void GMapPane::markerMouseOver(int set, int marker)
{
    if (const auto point = pointOfMarker(set, marker); point && m_hooks.pointHovered)
        m_hooks.pointHovered(*point);
}

void GMapPane::markerClick(int set, int marker)
{
    if (const auto point = pointOfMarker(set, marker); point && m_hooks.pointClicked)
        m_hooks.pointClicked(*point);
}

void GMapPane::markClickedPoint(PointRef point, double, double)
{
    const bool compared = point.slot == TrackSlot::Compared;
    // Unlike ya_mark, this does not zoom, and a point without a marker only resets the colors; for
    // compared point 5, all markers return to blue and green, then marker 5 of GMMarker2 turns
    // red.
    const int marker = (compared ? GMMarker2 : GMMarker1).markerOf(point.index);
    (compared ? GMMarker1 : GMMarker2).setAllIcons(iconPath(compared ? "dot_blue.png" : "dot_green.png"));
    (compared ? GMMarker2 : GMMarker1).setAllIcons(iconPath(compared ? "dot_green.png" : "dot_blue.png"));
    if (marker >= 0) {
        (compared ? GMMarker2 : GMMarker1).setIcon(marker, iconPath("dot_red.png"));
        (compared ? GMMarker2 : GMMarker1).centerOn(marker);
    }
    // Sent without waiting: this answers the page's own call, and the page
    // does not answer another one until it has returned.
    GMMap1.send();
}
