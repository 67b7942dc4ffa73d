/*
 * Builds the map page as a single HTML string: Leaflet's files load from the tile scheme, while
 * the web channel's client script and the page's own script (kScript) are inlined and admitted by
 * a Content-Security-Policy only through their SHA-256 hashes. The page script keeps two tracks, 0
 * the main one and 1 the compared one, as flat coordinate arrays, projects them once per zoom,
 * draws their points on canvas tiles and redraws their lines for each view. The program drives it
 * through the travik functions, which set tracks, fit the view, show or hide a track, mark a point
 * and answer queries such as whether tiles are still loading. The page answers over the bridge
 * object, which stays null until the channel connects and pageReady is sent, so clicks and pointer
 * moves before that are not reported.
 */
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
var tracks = [{pts: [], cls: '', line: null, color: '#0000FF', shown: true, proj: {}, base: null, stale: false},
              {pts: [], cls: '', line: null, color: '#00FF00', shown: true, proj: {}, base: null, stale: false}];
var pointsStale = false, staleTimer = 0;
// A track's points in pixels at zoom 0, made once per track: at zoom z they
// are these times 2^z, exactly as the map's own projection scales them (its
// spherical Mercator, written out so no point makes an object).
function base(k) {
  var t = tracks[k];
  if (t.base) return t.base;
  var n = t.pts.length / 2, xy = new Float64Array(n * 2), P = L.Projection.SphericalMercator;
  var d = Math.PI / 180, max = P.MAX_LATITUDE, R = P.R, scale = 0.5 / (Math.PI * R);
  for (var i = 0; i < n; i++) {
    var lat = t.pts[2 * i];
    if (lat === null) { xy[2 * i] = xy[2 * i + 1] = NaN; continue; }
    var sin = Math.sin(Math.max(Math.min(max, lat), -max) * d);
    xy[2 * i] = 256 * (scale * (R * t.pts[2 * i + 1] * d) + 0.5);
    xy[2 * i + 1] = 256 * (-scale * (R * Math.log((1 + sin) / (1 - sin)) / 2) + 0.5);
  }
  return t.base = xy;
}
// The track's points in pixels at a zoom, once per zoom, and the indexes of
// those a tile may draw filed by the 256-pixel tile they fall in, so that a
// tile looks only at its own. Points that follow each other mostly share a
// tile: the filing looks the tile up once per run of them.
function projected(k, z) {
  var t = tracks[k];
  if (t.proj[z]) return t.proj[z];
  var b = base(k), n = b.length / 2, xy = new Float64Array(n * 2), keys = new Float64Array(n);
  var side = Math.pow(2, z), count = new Map(), runKey = -1, run = 0, lastX = NaN, lastY = NaN;
  for (var i = 0; i < n; i++) {
    var x = b[2 * i] * side, y = b[2 * i + 1] * side;
    xy[2 * i] = x; xy[2 * i + 1] = y;
    keys[i] = -1;
    if (x !== x) continue;
    // in the pixel of the point before it: a tile would find that pixel's
    // marker cell taken, so it is not filed (zoomed out, most points are not)
    var px = Math.floor(x), py = Math.floor(y);
    if (px === lastX && py === lastY) continue;
    lastX = px; lastY = py;
    var key = Math.floor(y / 256) * side + Math.floor(x / 256);
    keys[i] = key;
    if (key === runKey) { run++; continue; }
    if (runKey >= 0) count.set(runKey, (count.get(runKey) || 0) + run);
    runKey = key; run = 1;
  }
  if (runKey >= 0) count.set(runKey, (count.get(runKey) || 0) + run);
  var from = new Map(), at = 0;
  count.forEach(function (c, key) { from.set(key, at); at += c; });
  var order = new Int32Array(at), fill = new Map(from), fillKey = -1, f = 0;
  for (var j = 0; j < n; j++) {
    if (keys[j] < 0) continue;
    if (keys[j] !== fillKey) {
      if (fillKey >= 0) fill.set(fillKey, f);
      fillKey = keys[j]; f = fill.get(fillKey);
    }
    order[f++] = j;
  }
  t.proj = {}; t.proj[z] = {xy: xy, order: order, from: from, count: count, side: side};
  return t.proj[z];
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
      var pr = projected(k, c.z), px = pr.xy;
      ctx.fillStyle = t.color; ctx.strokeStyle = '#000000'; ctx.lineWidth = 1;
      // this tile's points and its neighbours' (a marker reaches 6 pixels over the edge)
      for (var dy = -1; dy <= 1; dy++) for (var dx = -1; dx <= 1; dx++) {
        var key = (c.y + dy) * pr.side + (c.x + dx), f = pr.from.get(key);
        if (f === undefined) continue;
        for (var e = f + pr.count.get(key); f < e; f++) {
          var i = 2 * pr.order[f], x = px[i] - ox, y = px[i + 1] - oy;
          if (!(x >= -6 && y >= -6 && x <= size.x + 6 && y <= size.y + 6)) continue;
          var cell = Math.floor((y + 6) / 3) * cols + Math.floor((x + 6) / 3);
          if (used[cell] & (k + 1)) continue;
          used[cell] |= (k + 1);
          ctx.beginPath(); ctx.arc(x, y, 4, 0, 6.2832); ctx.fill(); ctx.stroke();
        }
      }
    }
    return tile;
  }
});
var depthColours = {b: '#0000FF', a: '#FFA000', r: '#FF0000'}, legend = null;
// The line of a track as the view needs it: the points in and near the view,
// less those within a pixel of the last one kept, in runs of one colour (cls:
// one letter a point, its depth class) each starting where the one before
// ends. Made again whenever the view moves, so a long track costs its polyline
// only the points that show.
function drawLine(k) {
  var t = tracks[k];
  t.stale = false;
  if (t.line) { map.removeLayer(t.line); t.line = null; }
  var n = t.pts.length / 2;
  if (!n) return;
  var px = projected(k, map.getZoom()).xy, b = map.getPixelBounds(), size = b.getSize();
  var x0 = b.min.x - size.x / 2, x1 = b.max.x + size.x / 2, y0 = b.min.y - size.y / 2, y1 = b.max.y + size.y / 2;
  var inside = function (i) {
    var x = px[2 * i], y = px[2 * i + 1];
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
  };
  var runs = [], run = [], runCls = null, lastX = 0, lastY = 0, prev = -1, prevIn = false;
  for (var i = 0; i < n; i++) {
    if (t.pts[2 * i] === null) continue;
    var next = i + 1;
    while (next < n && t.pts[2 * next] === null) next++;
    var here = inside(i), near = here || prevIn || (next < n && inside(next));
    prevIn = here;
    var c = t.cls ? t.cls.charAt(i) : '';
    if (!near) {
      if (run.length > 1) runs.push([run, runCls]);
      run = []; runCls = null; prev = -1;
      continue;
    }
    var ll = [t.pts[2 * i], t.pts[2 * i + 1]], x = px[2 * i], y = px[2 * i + 1];
    if (runCls !== null && c !== runCls) {
      run.push(ll);
      runs.push([run, runCls]);
      run = [ll]; runCls = c; lastX = x; lastY = y; prev = i;
      continue;
    }
    // within a pixel of the point kept last: nothing to see, unless it ends the line
    if (prev >= 0 && Math.abs(x - lastX) < 1 && Math.abs(y - lastY) < 1 && next < n) continue;
    run.push(ll);
    runCls = c; lastX = x; lastY = y; prev = i;
  }
  if (run.length) runs.push([run, runCls]);
  if (!runs.length) return;
  t.line = L.layerGroup();
  for (var r = 0; r < runs.length; r++)
    L.polyline(runs[r][0], {color: depthColours[runs[r][1]] || t.color, weight: 4, opacity: 1, interactive: false})
      .addTo(t.line);
  if (t.shown) t.line.addTo(map);
  // the main line over the compared one, which often covers the same ground
  if (k === 1 && tracks[0].line) tracks[0].line.eachLayer(function (l) { l.bringToFront(); });
}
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
  map.on('moveend', function () { drawLine(1); drawLine(0); });
  // a view set anew drops every tile of points: those made after it are new
  map.on('viewprereset', function () { pointsStale = false; });
  map.on('mousemove', travikMove);
}
function travikSetTrack(k, pts, cls) {
  var t = tracks[k];
  t.pts = pts; t.cls = cls || ''; t.proj = {}; t.base = null; t.stale = true;
  pointsStale = true;
  if (!staleTimer) staleTimer = setTimeout(drawStale, 0);
}
// Drawn once the texts sent with the track have run: a fit among them has
// drawn it at its own view already, and drawing it at the old one first
// would be lost work (a tenth of a second for a long track).
function drawStale() {
  staleTimer = 0;
  for (var k = 1; k >= 0; k--) if (tracks[k].stale) drawLine(k);
  if (pointsStale) { pointsStale = false; points.redraw(); }
}
// The classes of the line's colours; none: no legend.
function travikLegend(rows) {
  if (legend) { map.removeControl(legend); legend = null; }
  if (!rows || !rows.length) return;
  legend = L.control({position: 'bottomright'});
  legend.onAdd = function () {
    var box = L.DomUtil.create('div', 'travik-legend');
    box.style.cssText = 'background:rgba(255,255,255,0.9);padding:4px 8px;font:12px sans-serif;border-radius:3px;';
    for (var i = 0; i < rows.length; i++) {
      var row = L.DomUtil.create('div', '', box), swatch = L.DomUtil.create('span', '', row);
      swatch.style.cssText = 'display:inline-block;width:18px;height:4px;margin-right:6px;vertical-align:middle;background:' +
                             depthColours[rows[i][0]];
      row.appendChild(document.createTextNode(rows[i][1]));
    }
    return box;
  };
  legend.addTo(map);
}
function travikShow(k, shown) {
  var t = tracks[k];
  t.shown = shown;
  if (t.line) { if (shown) t.line.addTo(map); else map.removeLayer(t.line); }
  if (k === 1 && shown && tracks[0].line) tracks[0].line.eachLayer(function (l) { l.bringToFront(); });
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
    var px = projected(k, z).xy;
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
function travikAttribution(text) { map.attributionControl.addAttribution(text); }
function travikViewBounds() {
  var b = map.getBounds();
  return [b.getSouth(), Math.max(-180, b.getWest()), b.getNorth(), Math.min(180, b.getEast())];
}
travikInit();
new QWebChannel(qt.webChannelTransport, function (ch) { bridge = ch.objects.bridge; bridge.pageReady(); });
)JS";

} // namespace

// The folder the scheme handler reads the page's Leaflet files from; deliveredPath gives its path
// for the name leaflet.
QString osmpage::leafletFolder()
{
    return deliveredPath(QStringLiteral("leaflet"));
}

namespace {

// Turns a script into a CSP source of the form 'sha256-<base64 digest>' over its UTF-8 bytes. The
// browser hashes the exact text between the script tags, so the string passed here must be the
// very one placed in the page. If a single character differs, even whitespace, the browser refuses
// to run that script.
QString hashSource(const QString &inlineScript)
{
    // toBase64 gives the standard alphabet with padding, the form CSP hash sources use.
    return QStringLiteral("'sha256-%1'").arg(QString::fromLatin1(
        QCryptographicHash::hash(inlineScript.toUtf8(), QCryptographicHash::Sha256).toBase64()));
}

} // namespace

// The page script projects each point once per zoom. At latitude 0 and longitude 0 the zoom-0
// pixel is (128, 128); at zoom 2 that times 4 is (512, 512), filed under tile key floor(512/256)*4
// + floor(512/256) = 10. A tile then draws only the points filed under itself and its eight
// neighbours, one per 3-pixel cell per track, track 1 first so that track 0 lands over it. A click
// or hover takes the nearest point within 10 pixels, a squared distance of at most 100.
QString osmpage::html(const QString &channelScript)
{
    // What the page may load: Leaflet and tiles of the program's scheme, its
    // own two scripts by their hashes, no connection of its own.
    const QString script = QString::fromUtf8(kScript);
    // default-src 'none' refuses anything not named below. Scripts run only from the scheme
    // (leaflet.js) or when their text matches one of the two hashes, so any other inline script,
    // or a changed one, is refused. The inline style block in the head needs 'unsafe-inline' for
    // styles, and images come from the scheme or data: addresses. connect-src 'none' leaves no
    // fetch or XMLHttpRequest, since the bridge goes over the web channel's transport. base-uri
    // keeps the page's base on the scheme.
    const QString policy = QStringLiteral("default-src 'none'; script-src travik-tile: %1 %2; "
                                          "style-src travik-tile: 'unsafe-inline'; img-src travik-tile: data:; "
                                          "connect-src 'none'; base-uri travik-tile:; form-action 'none'")
                               .arg(hashSource(channelScript), hashSource(script));
    // leaflet.js comes first in the head so that L exists, then the channel script, which defines
    // QWebChannel. The page script sits at the end of the body so the map div exists when
    // travikInit runs, and relative addresses such as leaflet.css resolve against the page's base
    // address. The three texts go in with one arg call, which substitutes in a single pass, so a
    // %1-like sequence inside either script is left as it is.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                          "<meta http-equiv=\"Content-Security-Policy\" content=\"%1\">"
                          "<link rel=\"stylesheet\" href=\"leaflet.css\">"
                          "<style>html,body,#map{height:100%;margin:0;padding:0;background:#f2efe9}</style>"
                          "<script src=\"leaflet.js\"></script><script>%2</script></head>"
                          "<body><div id=\"map\"></div><script>%3</script></body></html>")
        .arg(policy, channelScript, script);
}
