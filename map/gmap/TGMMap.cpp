/*
 * Drives a Google Maps page inside a web view. The page is built from Qt's web channel client, the
 * page's own functions and the asynchronously loaded maps API, and each map operation becomes a
 * call to one of those functions, queued through PageScripts. The page calls back through the
 * object registered as "bridge". It reports itself loaded only once both the channel and the API
 * callback have arrived, and pageReported holds that first report until the view's own load has
 * finished.
 */
#include "TGMMap.h"

#include "JpegCodec.h"
#include "PageScripts.h"
#include "ProgramFolder.h"
#include "SilentPage.h"
#include "StandardMessages.h"

#include <QFile>
#include <QUrlQuery>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// The page's own functions: the component's operations, by name.
constexpr char kPageScript[] = R"JS(
var bridge = null, map = null, lines = {}, markers = {}, apiReady = false;
function travikReady() { if (bridge && apiReady) bridge.pageLoaded(true); }
function travikApiReady() { apiReady = true; travikReady(); }
function DoMap(o) {
  map = new google.maps.Map(document.getElementById("map"), {
    center: {lat: o.lat, lng: o.lng}, zoom: o.zoom, backgroundColor: o.background,
    overviewMapControl: o.overview, rotateControl: o.rotate, streetViewControl: o.streetView });
  map.addListener("mousemove", function (e) { bridge.pointerMoved(e.latLng.lat(), e.latLng.lng()); });
  map.addListener("tilesloaded", function () { bridge.pageLoaded(false); });
}
function polyInit(id, opts) { if (lines[id]) lines[id].setMap(null); lines[id] = new google.maps.Polyline(opts); lines[id].setMap(map); }
function polyAdd(id, lat, lng) { lines[id].getPath().push(new google.maps.LatLng(lat, lng)); }
function polyClear(id) { lines[id].getPath().clear(); }
function polyVisible(id, v) { lines[id].setVisible(v); }
function polyZoom(id) {
  var b = new google.maps.LatLngBounds(), n = 0;
  lines[id].getPath().forEach(function (p) { b.extend(p); n++; });
  if (n) map.fitBounds(b);
}
function mkAdd(id, lat, lng, title, icon) {
  var list = markers[id] || (markers[id] = []), k = list.length;
  var m = new google.maps.Marker({position: {lat: lat, lng: lng}, map: map, title: title, icon: icon, clickable: true});
  m.addListener("click", function () { bridge.markerClicked(id, k); });
  m.addListener("mouseover", function () { bridge.markerOver(id, k); });
  list.push(m);
}
function mkClear(id) { (markers[id] || []).forEach(function (m) { m.setMap(null); }); markers[id] = []; }
function mkIcon(id, k, icon) { var m = (markers[id] || [])[k]; if (m) m.setIcon(icon); }
function mkIconAll(id, icon) { (markers[id] || []).forEach(function (m) { m.setIcon(icon); }); }
function mkVisible(id, v) { (markers[id] || []).forEach(function (m) { m.setVisible(v); }); }
function mkCenter(id, k) { var m = (markers[id] || [])[k]; if (m) map.setCenter(m.getPosition()); }
new QWebChannel(qt.webChannelTransport, function (ch) { bridge = ch.objects.bridge; travikReady(); });
)JS";

QString channelScript()
{
    // Qt's channel client comes from its resources; when it cannot be opened, the page gets an
    // empty script in its place.
    QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TGMMap::TGMMap(QWebEngineView *view, QObject *parent) : QObject(parent), m_view(view)
{
    // Ours, not the view's: the view outlives it when another map kind takes it over.
    auto *page = new SilentPage(this);
    m_view->setPage(page);
    // The page's base address is a local folder while the maps API comes from the network, which
    // local content may only reach with this attribute.
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    m_channel = new QWebChannel(this);
    // The name must match ch.objects.bridge in the page script, which is how the page finds its
    // callbacks.
    m_channel->registerObject(QStringLiteral("bridge"), new TGMBridge(this));
    page->setWebChannel(m_channel);
    m_scripts = new PageScripts(page, this);
    m_scripts->failureMessage = &TGMMap::pageFailedMessage;
    // The view's loadFinished may come before or after the page's first report; whichever comes
    // second emits afterPageLoaded(true).
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool) {
        m_loadFinished = true;
        if (m_firstPending) {
            m_firstPending = false;
            emit afterPageLoaded(true);
        }
    });
}

void TGMMap::pageReported(bool first)
{
    // A first report that arrives before loadFinished is parked in m_firstPending and emitted by
    // the loadFinished handler; later reports, such as the map's tilesloaded, go out at once.
    if (first && !m_loadFinished) {
        m_firstPending = true;
        return;
    }
    emit afterPageLoaded(first);
}

QString TGMMap::pageFailedMessage(const QString &detail)
{
    return QStringLiteral(u"Карта не готова: %1").arg(detail);
}

QString TGMMap::pageHtml() const
{
    // The API calls travikApiReady once it has loaded; the key is left out of the address entirely
    // when none is set.
    QUrl api(QStringLiteral("https://maps.googleapis.com/maps/api/js"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("language"), language);
    q.addQueryItem(QStringLiteral("callback"), QStringLiteral("travikApiReady"));
    if (!apiKey.isEmpty())
        q.addQueryItem(QStringLiteral("key"), apiKey);
    api.setQuery(q);
    // The channel script comes before the page script because the page script's last statement
    // constructs a QWebChannel; the API script is async and last, so travikApiReady already exists
    // when its callback fires.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                          "<style>html,body,#map{height:100%;margin:0;padding:0;background:%1}</style>"
                          "<script>%2</script><script>%3</script>"
                          "<script async src=\"%4\"></script></head><body><div id=\"map\"></div></body></html>")
        .arg(background.name(), channelScript(), QString::fromLatin1(kPageScript), api.toString(QUrl::FullyEncoded));
}

void TGMMap::setActive(bool on)
{
    if (on == m_active)
        return;
    m_active = on;
    // Scripts queued for the old page are dropped and the load flags reset, so a new page's first
    // report is held back again until its own load finishes.
    m_scripts->drop();
    m_loadFinished = false;
    m_firstPending = false;
    if (on)
        // the icons are file paths in the delivered folder
        m_view->setHtml(pageHtml(), QUrl::fromLocalFile(deliveredRoot(QStringLiteral("media")) + QLatin1Char('/')));
    else
        m_view->setHtml(QString());
}

void TGMMap::DoMap()
{
    // Coordinates go with up to 15 significant digits, so 55.7558 is written as 55.7558, and the
    // three flags as JavaScript true or false.
    run(QStringLiteral("DoMap({lat:%1,lng:%2,zoom:%3,background:\"%4\",overview:%5,rotate:%6,streetView:%7})")
            .arg(centerLat, 0, 'g', 15)
            .arg(centerLng, 0, 'g', 15)
            .arg(zoom)
            .arg(background.name())
            .arg(overviewMapControl ? "true" : "false", rotateControl ? "true" : "false",
                 streetViewControl ? "true" : "false"));
}

void TGMMap::run(const QString &script)
{
    // While the map is off, scripts are discarded, not kept for a later page.
    if (m_active)
        m_scripts->run(script);
}

void TGMMap::send()
{
    if (m_active)
        m_scripts->send();
}

void TGMMap::flush()
{
    if (m_active)
        m_scripts->flush();
}

void TGMMap::saveToJpeg(const QString &path)
{
    // A page that cannot run its queued scripts is still pictured; only a failure to write the
    // JPEG reaches the caller, as a TravikError carrying the codec's message.
    try {
        flush();
    } catch (const TravikError &) {
        // what the page could not draw is simply not in the picture
    }
    QString error;
    if (!jpeg::save(viewPicture(m_view, m_picture), path, &error))
        throw TravikError(error);
}
