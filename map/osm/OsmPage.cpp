#include "OsmPage.h"

#include "ProgramFolder.h"

#include <QCryptographicHash>

namespace {

// Points are kept flat ([lat0, lng0, lat1, lng1, ...]) and drawn by a grid
// layer: each 256-pixel tile draws the points that fall in it, at most one per
// 3-pixel cell, from positions projected once per zoom. A click finds the
// nearest point within 10 pixels the same way; no point is a DOM element.
// A point without a position comes as null, null: it keeps its index and is
// neither drawn, nor clicked, nor part of the line or the fit.
constexpr char kScript[] = R"JS(
var travikFrames = 0, bridge = null, map = null, tiles = null, points = null, mark = null;
var tracks = [{pts: [], line: null, color: '#0000FF', shown: true, proj: {}},
              {pts: [], line: null, color: '#00FF00', shown: true, proj: {}}];
function projected(k, z) {
  var t = tracks[k];
  if (t.proj[z]) return t.proj[z];
  var n = t.pts.length / 2, out = new Float64Array(n * 2);
  for (var i = 0; i < n; i++) {
    if (t.pts[2 * i] === null) { out[2 * i] = out[2 * i + 1] = NaN; continue; }
    var p = map.project([t.pts[2 * i], t.pts[2 * i + 1]], z);
    out[2 * i] = p.x; out[2 * i + 1] = p.y;
  }
  t.proj = {}; t.proj[z] = out;
  return out;
}
var PointsLayer = L.GridLayer.extend({
  createTile: function (c) {
    var tile = document.createElement('canvas'), size = this.getTileSize();
    tile.width = size.x; tile.height = size.y;
    var ctx = tile.getContext('2d'), ox = c.x * size.x, oy = c.y * size.y;
    var cols = Math.ceil((size.x + 12) / 3), used = new Uint8Array(cols * Math.ceil((size.y + 12) / 3));
    for (var k = 1; k >= 0; k--) {
      var t = tracks[k];
      if (!t.shown || !t.pts.length) continue;
      var px = projected(k, c.z);
      ctx.fillStyle = t.color; ctx.strokeStyle = '#000000'; ctx.lineWidth = 1;
      for (var i = 0; i < px.length; i += 2) {
        var x = px[i] - ox, y = px[i + 1] - oy;
        if (!(x >= -6 && y >= -6 && x <= size.x + 6 && y <= size.y + 6)) continue;
        var cell = Math.floor((y + 6) / 3) * cols + Math.floor((x + 6) / 3);
        if (used[cell] & (k + 1)) continue;
        used[cell] |= (k + 1);
        ctx.beginPath(); ctx.arc(x, y, 4, 0, 6.2832); ctx.fill(); ctx.stroke();
      }
    }
    return tile;
  }
});
function travikInit() {
  map = L.map('map', {preferCanvas: true, attributionControl: true, zoomControl: true, fadeAnimation: false})
    .setView([53.905266, 27.553541], 10);
  map.attributionControl.setPrefix(false);
  tiles = L.tileLayer('travik-tile:/{z}/{x}/{y}.png', {maxZoom: 19, attribution: '\u00a9 OpenStreetMap contributors'});
  tiles.addTo(map);
  points = new PointsLayer({pane: 'overlayPane', zIndex: 5});
  points.addTo(map);
  L.control.scale({imperial: false}).addTo(map);
  map.on('click', travikClick);
  map.on('mousemove', travikMove);
}
function travikSetTrack(k, pts) {
  var t = tracks[k];
  t.pts = pts; t.proj = {};
  if (t.line) { map.removeLayer(t.line); t.line = null; }
  if (pts.length) {
    var ll = [];
    for (var i = 0; i < pts.length; i += 2) if (pts[i] !== null) ll.push([pts[i], pts[i + 1]]);
    if (ll.length) {
      t.line = L.polyline(ll, {color: t.color, weight: 4, opacity: 1, interactive: false});
      if (t.shown) t.line.addTo(map);
    }
  }
  points.redraw();
}
function travikShow(k, shown) {
  var t = tracks[k];
  t.shown = shown;
  if (t.line) { if (shown) t.line.addTo(map); else map.removeLayer(t.line); }
  points.redraw();
}
function travikMark(name, lat, lng, centre) {
  if (mark) { map.removeLayer(mark); mark = null; }
  if (name === 'undefined') return;
  mark = L.circleMarker([lat, lng], {radius: 7, color: '#000000', weight: 1, fillColor: '#FF0000', fillOpacity: 1,
                                     interactive: false}).addTo(map);
  if (centre) map.panTo([lat, lng], {animate: false});
}
function travikFit(k) {
  var p = tracks[k].pts, s = 90, w = 180, n = -90, e = -180;
  for (var i = 0; i < p.length; i += 2) {
    if (p[i] === null) continue;
    if (p[i] < s) s = p[i]; if (p[i] > n) n = p[i];
    if (p[i + 1] < w) w = p[i + 1]; if (p[i + 1] > e) e = p[i + 1];
  }
  if (s > n) return;
  map.fitBounds([[s, w], [n, e]], {animate: false, maxZoom: 17, padding: [20, 20]});
}
function travikNearest(latlng) {
  var z = map.getZoom(), c = map.project(latlng, z), best = -1, bestK = 0, bestD = 100;
  for (var k = 0; k < 2; k++) {
    if (!tracks[k].shown || !tracks[k].pts.length) continue;
    var px = projected(k, z);
    for (var i = 0; i < px.length; i += 2) {
      var dx = px[i] - c.x, dy = px[i + 1] - c.y, d = dx * dx + dy * dy;
      if (d <= bestD) { bestD = d; best = i / 2; bestK = k; }
    }
  }
  return best < 0 ? null : {k: bestK, i: best, name: (bestK ? '1-' : '') + best};
}
function travikClick(e) {
  var n = travikNearest(e.latlng);
  if (!n) return;
  var p = tracks[n.k].pts;
  travikMark(n.name, p[2 * n.i], p[2 * n.i + 1], true);
  if (bridge) bridge.pointClicked(n.name);
}
// The pointer: over a point, the point; elsewhere, its position. A point is
// told once while the pointer stays on it.
var travikHovered = null;
function travikMove(e) {
  if (!bridge) return;
  var n = travikNearest(e.latlng);
  if (n) {
    if (n.name !== travikHovered) bridge.pointHovered(n.name);
    travikHovered = n.name;
    return;
  }
  travikHovered = null;
  bridge.pointerMoved(e.latlng.lat, e.latlng.lng);
}
function travikTilesIdle() { return !tiles.isLoading(); }
travikInit();
new QWebChannel(qt.webChannelTransport, function (ch) { bridge = ch.objects.bridge; bridge.pageReady(); });
)JS";

} // namespace

QString osmpage::leafletFolder()
{
    return deliveredPath(QStringLiteral("leaflet"));
}

namespace {

QString hashSource(const QString &inlineScript)
{
    return QStringLiteral("'sha256-%1'").arg(QString::fromLatin1(
        QCryptographicHash::hash(inlineScript.toUtf8(), QCryptographicHash::Sha256).toBase64()));
}

} // namespace

QString osmpage::html(const QString &channelScript)
{
    // What the page may load: Leaflet and tiles of the program's scheme, its
    // own two scripts by their hashes, no connection of its own.
    const QString script = QString::fromUtf8(kScript);
    const QString policy = QStringLiteral("default-src 'none'; script-src travik-tile: %1 %2; "
                                          "style-src travik-tile: 'unsafe-inline'; img-src travik-tile: data:; "
                                          "connect-src 'none'; base-uri travik-tile:; form-action 'none'")
                               .arg(hashSource(channelScript), hashSource(script));
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                          "<meta http-equiv=\"Content-Security-Policy\" content=\"%1\">"
                          "<link rel=\"stylesheet\" href=\"leaflet.css\">"
                          "<style>html,body,#map{height:100%;margin:0;padding:0;background:#f2efe9}</style>"
                          "<script src=\"leaflet.js\"></script><script>%2</script></head>"
                          "<body><div id=\"map\"></div><script>%3</script></body></html>")
        .arg(policy, channelScript, script);
}
