/*
 * Shows the tracks on a Leaflet page with its own web profile, whose tiles come through a custom
 * scheme from the map file, when one opens, and otherwise from the disk cache. Point changes only
 * update m_points and set a per-track dirty flag. sendTracks turns a dirty track into one
 * travikSetTrack call once the page is ready, and pageReady replays tracks, visibility, mark, fit
 * and attribution after every page load. The page's callbacks reach the pane through OsmBridge as
 * queued calls, and the waits poll the page with ask while spinning the event loop.
 */
#include "OsmMapPane.h"

#include "ProgramEnding.h"
#include "JpegCodec.h"
#include "MapScripts.h"
#include "MbTilesFile.h"
#include "OsmPage.h"
#include "PageScripts.h"
#include "SilentPage.h"
#include "StandardMessages.h"
#include "Statistics.h"
#include "StatisticsText.h"
#include "TileCache.h"
#include "TileSchemeHandler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>

#include <charconv>
#include <cmath>

namespace {

QString channelScript()
{
    QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Runs a script and waits (at most waitMs) for its value.
QVariant ask(QWebEnginePage *page, const QString &script, int waitMs)
{
    struct Answer {
        QVariant value;
        bool done = false;
    };
    // The answer is shared with the callback, so a result arriving after the wait gave up still
    // writes into a live object; on timeout or program end an invalid QVariant is returned.
    auto answer = std::make_shared<Answer>();
    page->runJavaScript(script, [answer](const QVariant &v) {
        answer->value = v;
        answer->done = true;
    });
    QElapsedTimer waited;
    waited.start();
    // Events must be processed here, or the script's result callback could never be delivered.
    while (!answer->done && waited.elapsed() < waitMs && !programEnding())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return answer->value;
}

} // namespace

void OsmBridge::pageReady()
{
    // Queued: the pane talks to the page again, which it cannot do inside the page's own call.
    QMetaObject::invokeMethod(m_pane, &OsmMapPane::pageReady, Qt::QueuedConnection);
}

void OsmBridge::pointClicked(const QString &name)
{
    // The name is captured by value because the call runs after this one has returned.
    QMetaObject::invokeMethod(m_pane, [p = m_pane, name] { p->pointClicked(name); }, Qt::QueuedConnection);
}

void OsmBridge::pointerMoved(double lat, double lng)
{
    QMetaObject::invokeMethod(m_pane, [p = m_pane, lat, lng] { p->pointerMoved(lat, lng); }, Qt::QueuedConnection);
}

void OsmBridge::pointHovered(const QString &name)
{
    QMetaObject::invokeMethod(m_pane, [p = m_pane, name] { p->pointHovered(name); }, Qt::QueuedConnection);
}

OsmMapPane::OsmMapPane(QWebEngineView *view, QWidget *offlinePanel, Hooks hooks, const Tiles &tiles, MapHabits habits,
                       QObject *parent)
    : QObject(parent), m_view(view), m_offline(offlinePanel), m_hooks(std::move(hooks)), m_habits(habits)
{
    // A profile of its own: nothing of this page goes anywhere but through the tile cache.
    m_profile = new QWebEngineProfile(this);
    // The cache is always made and is the tile source unless a map file opens.
    m_cache = new TileCache(tiles.folder, tiles.addressTemplate, tiles.userAgent, this);
    m_cache->setLimitBytes(tiles.cacheLimitBytes);
    m_tiles = m_cache;
    if (!tiles.mapFile.isEmpty()) {
        // a file that cannot be used is said once; the map goes on with the cache
        if (auto file = MbTilesFile::open(tiles.mapFile, &m_mapFileProblem))
            m_tiles = new MapFileThenCache(std::move(file), m_cache, this);
        else if (m_hooks.setStatus)
            m_hooks.setStatus(m_mapFileProblem);
    }
    // Every request under the tile scheme is answered from m_tiles: the map file first when there
    // is one, then the cache.
    m_profile->installUrlSchemeHandler(TileSchemeHandler::kScheme, new TileSchemeHandler(m_tiles, this));
    m_page = new SilentPage(m_profile, this);
    TileSchemeHandler::confine(m_profile, m_page->settings());
    m_page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("bridge"), new OsmBridge(this));
    m_page->setWebChannel(m_channel);
    m_scripts = new PageScripts(m_page, this);
    m_view->setPage(m_page);
    m_page->setHtml(osmpage::html(channelScript()), QUrl(QStringLiteral("travik-tile:/leaflet/")));
}

OsmMapPane::~OsmMapPane()
{
    // The page goes before its profile.
    delete m_page;
}

void OsmMapPane::pageReady()
{
    m_ready = true;
    // A page that (re)loaded gets the whole state.
    m_dirty[0] = m_dirty[1] = true;
    sendTracks();
    // Only tracks hidden by showCompared are hidden again; m_shown starts all true.
    for (int k = 0; k < 2; ++k)
        if (!m_shown[k])
            run(QStringLiteral("travikShow(%1,false)").arg(k));
    run(QStringLiteral("travikMark(%1,%2,%3,false)")
            .arg(mapscripts::quoted(m_markName))
            .arg(m_markLat, 0, 'g', 15)
            .arg(m_markLng, 0, 'g', 15));
    // m_fitted stays -1 until ya_pan or ya_pan1 has run, so a page that was never fitted is not
    // fitted on reload either.
    if (m_fitted >= 0)
        run(QStringLiteral("travikFit(%1)").arg(m_fitted));
    // the page puts text, not markup, beside the map
    if (const QString a = m_tiles->attribution(); !a.isEmpty())
        run(QStringLiteral("travikAttribution(%1)").arg(mapscripts::quoted(a.toHtmlEscaped())));
    m_scripts->send();
}

void OsmMapPane::run(const QString &script)
{
    // Scripts sent before the page is ready are dropped, not queued; pageReady rebuilds the page
    // from the fields instead.
    if (m_ready)
        m_scripts->run(script);
}

void OsmMapPane::setPoint(int track, int index, double lat, double lng)
{
    if (index < 0 || index >= MaxTrackPoints)
        return;
    QVector<double> &p = m_points[track];
    // The array grows to cover the index and fills gaps with NaN: index 3 on an empty track gives
    // eight entries, the first six NaN, so points 0 to 2 count as unpositioned until set.
    if (p.size() < 2 * (index + 1))
        p.resize(2 * (index + 1), std::nan(""));
    // An exact 0,0 is taken as no position.
    const bool positioned = lat != 0 || lng != 0;
    p[2 * index] = positioned ? lat : std::nan("");
    p[2 * index + 1] = positioned ? lng : std::nan("");
    m_dirty[track] = true;
}

void OsmMapPane::setTrack(TrackSlot slot, const LoadedTrack &track, const std::function<void(int)> &)
{
    QVector<double> &p = m_points[int(slot)];
    // Sized exactly to this track, dropping anything left from a longer one; the progress callback
    // is not used.
    p.resize(2 * track.count());
    if (slot == TrackSlot::Main) {
        m_depths.resize(size_t(track.count()));
        for (int i = 0; i < track.count(); ++i)
            m_depths[size_t(i)] = track.point(i).Glub;
    }
    for (int i = 0; i < track.count(); ++i) {
        const TrackPoint &t = track.point(i);
        const bool positioned = LoadedTrack::hasPosition(t);
        p[2 * i] = positioned ? t.Lat : std::nan("");
        p[2 * i + 1] = positioned ? t.Lng : std::nan("");
    }
    m_dirty[int(slot)] = true;
}

void OsmMapPane::sendTracks()
{
    if (!m_ready)
        return;
    for (int k = 0; k < 2; ++k) {
        if (!m_dirty[k])
            continue;
        m_dirty[k] = false;
        // The whole track in one text: a line library extends a line point by
        // point in quadratic time. Numbers as "%.12g", written straight into
        // bytes: a long track's text is made in a few milliseconds.
        QByteArray text;
        text.reserve(32 + m_points[k].size() * 14);
        // A main track of two points, the second without a position, gives
        // travikSetTrack(0,[55.75,37.62,null,null]).
        text += "travikSetTrack(" + QByteArray::number(k) + ",[";
        char buf[32];
        for (qsizetype i = 0; i < m_points[k].size(); ++i) {
            if (i)
                text += ',';
            const double v = m_points[k][i];
            if (std::isnan(v)) {
                text += "null"; // no position: kept for its index, never drawn
                continue;
            }
            // Twelve significant digits in general format fit easily in buf's 32 bytes.
            const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 12);
            text.append(buf, r.ptr - buf);
        }
        text += ']';
        QString script = QString::fromLatin1(text);
        // Depth classes go as a second, string argument only when a minimum is set and there is
        // one depth per point; once setPoint has changed the count, they are left out.
        if (k == 0 && m_minCover && m_depths.size() * 2 == size_t(m_points[0].size()))
            script += QStringLiteral(",\"") + QString::fromLatin1(survey::depthClasses(m_depths, m_minCover)) +
                      QLatin1Char('"');
        script += QLatin1Char(')');
        m_scripts->run(script);
        // The legend is resent with the main track, so it appears or clears with it.
        if (k == 0)
            sendLegend();
    }
}

void OsmMapPane::setMinCover(std::optional<double> metres)
{
    // Marking the main track dirty makes this flush resend it with its new colours.
    m_minCover = metres;
    m_dirty[0] = true;
    flush();
}

void OsmMapPane::sendLegend()
{
    QStringList rows;
    // With no minimum or no main track the list is empty, and travikLegend([]) is sent.
    if (m_minCover && !m_points[0].isEmpty())
        for (const auto &[cls, text] : survey::depthLegend(*m_minCover))
            rows << QStringLiteral("['%1',%2]").arg(QLatin1Char(cls)).arg(mapscripts::quoted(text));
    m_scripts->run(QStringLiteral("travikLegend([%1])").arg(rows.join(QLatin1Char(','))));
}

void OsmMapPane::ya_clear()
{
    // Depths go with the main track, so they cannot colour points added afterwards.
    m_depths.clear();
    m_points[0].clear();
    m_dirty[0] = true;
}

void OsmMapPane::ya_clear1()
{
    m_points[1].clear();
    m_dirty[1] = true;
}

void OsmMapPane::ya_add_point(int index, double lat, double lng)
{
    setPoint(0, index, lat, lng);
}

void OsmMapPane::ya_add_point1(int index, double lat, double lng)
{
    setPoint(1, index, lat, lng);
}

void OsmMapPane::ya_mark(PointRef point, double lat, double lng)
{
    const QString name = mapscripts::pointName(point);
    m_markName = name;
    m_markLat = lat;
    m_markLng = lng;
    // The tracks go out before the mark, so the page has them when it is told of it.
    sendTracks();
    run(QStringLiteral("travikMark(%1,%2,%3,true)")
            .arg(mapscripts::quoted(name))
            .arg(lat, 0, 'g', 15)
            .arg(lng, 0, 'g', 15));
    flush();
}

void OsmMapPane::ya_mark_undefined()
{
    m_markName = QStringLiteral("undefined");
    // The coordinates are kept; after a reload, pageReady sends them with the name undefined.
    run(QStringLiteral("travikMark('undefined',0,0,false)"));
}

void OsmMapPane::ya_pan()
{
    // The fit is remembered, so a reloaded page is fitted to the same track.
    m_fitted = 0;
    sendTracks();
    run(QStringLiteral("travikFit(0)"));
    flush();
}

void OsmMapPane::ya_pan1()
{
    m_fitted = 1;
    sendTracks();
    run(QStringLiteral("travikFit(1)"));
    flush();
}

void OsmMapPane::showCompared(bool shown)
{
    m_shown[1] = shown;
    run(QStringLiteral("travikShow(1,%1)").arg(shown ? "true" : "false"));
    flush();
}

void OsmMapPane::flush()
{
    if (!m_ready)
        return;
    sendTracks();
    try {
        m_scripts->flush();
        // Success clears the flag, so failures in a row set the status only once, and the next
        // failure after a success sets it again.
        m_failureSaid = false;
    } catch (const TravikError &) {
        // The page's words stay inside; the chart goes on.
        if (!m_failureSaid && m_hooks.setStatus)
            m_hooks.setStatus(mapUnavailableText());
        m_failureSaid = true;
    }
}

void OsmMapPane::waitUntilDrawn()
{
    if (!m_ready)
        return;
    flush();
    waitForFrames(3);
}

void OsmMapPane::waitForFrames(int frames)
{
    // Starts a page counter raised by a chain of animation frame callbacks until it reaches
    // frames, then polls it for about a second; with frames 3, the chain stops at travikFrames 3.
    ask(m_page, QStringLiteral("travikFrames = 0; (function f(){ if (++travikFrames < %1) requestAnimationFrame(f); })(); 0").arg(frames), 1000);
    QElapsedTimer painted;
    painted.start();
    while (painted.elapsed() < 1000 && !programEnding() &&
           ask(m_page, QStringLiteral("travikFrames"), 1000).toInt() < frames)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool OsmMapPane::waitForTiles(int waitMs)
{
    if (!m_ready)
        return false;
    flush();
    QElapsedTimer waited;
    waited.start();
    bool idle = false;
    while (!idle && waited.elapsed() < waitMs && !programEnding()) {
        // Each poll asks the page whether its tiles are idle, with up to 50 ms of events between
        // polls, until waitMs runs out.
        idle = ask(m_page, QStringLiteral("travikTilesIdle()"), waitMs).toBool();
        if (!idle)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // a few frames more, so what loaded is painted and reaches the view
    waitForFrames(4);
    // Ten rounds of up to 20 ms of events let the view repaint what the page drew.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return idle;
}

std::optional<GeoBounds> OsmMapPane::viewBounds()
{
    if (!m_ready)
        return std::nullopt;
    flush();
    // The page is expected to give four numbers in GeoBounds' field order; any other answer gives
    // nothing.
    const QVariantList b = ask(m_page, QStringLiteral("travikViewBounds()"), 2000).toList();
    if (b.size() != 4)
        return std::nullopt;
    GeoBounds g{b[0].toDouble(), b[1].toDouble(), b[2].toDouble(), b[3].toDouble()};
    // Written as negations so NaN values fail too; an empty or inverted box, including one whose
    // west is not below its east, gives nothing.
    if (!(g.south < g.north) || !(g.west < g.east))
        return std::nullopt;
    return g;
}

void OsmMapPane::SaveMapPicture(const QString &path)
{
    waitForTiles(); // what did not load in time is plain background
    if (programEnding())
        return; // cut short: a half-drawn map is no picture of the track
    QString error;
    // A failure to write the JPEG reaches the caller as a TravikError carrying the codec's
    // message.
    if (!jpeg::save(viewPicture(m_view, m_picture), path, &error))
        throw TravikError(error);
}

void OsmMapPane::Timer1Timer(bool browserHeld)
{
    // needs no network: never covered by the offline panel
    m_view->setEnabled(true);
    // A held browser hides the view; the offline panel is hidden either way.
    m_view->setVisible(!browserHeld);
    m_offline->hide();
}

void OsmMapPane::pointClicked(const QString &name)
{
    // Names that do not parse as a point are ignored.
    const auto point = mapscripts::parsePointName(name);
    if (point && m_hooks.pointClicked)
        m_hooks.pointClicked(*point);
}

void OsmMapPane::pointerMoved(double lat, double lng)
{
    // Pointer moves set the status text only when the habits ask for it.
    if (m_habits.pointerSetsStatus && m_hooks.setStatus)
        m_hooks.setStatus(pointerPositionText(lat, lng));
}

void OsmMapPane::pointHovered(const QString &name)
{
    const auto point = mapscripts::parsePointName(name);
    if (m_habits.pointerSetsStatus && point && m_hooks.pointHovered)
        m_hooks.pointHovered(*point);
}

void OsmMapPane::markClickedPoint(PointRef point, double lat, double lng)
{
    // Nothing is sent to the page here; the stored mark is what pageReady sends after a reload.
    m_markName = mapscripts::pointName(point);
    m_markLat = lat;
    m_markLng = lng;
}
