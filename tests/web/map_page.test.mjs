// The built map page in headless Chromium: the handshake, the host's golden
// scripts (written by the C++ tests in tests/player) and the callbacks.
//
// KAMVOR_MAP_DIR     the assembled page folder (build/map)
// KAMVOR_GOLDEN_DIR  tests/golden/map
// KAMVOR_SCREENSHOT  where to keep a screenshot of the page
// CHROMIUM           the browser (default: chromium on PATH)
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';
import {execFileSync} from 'node:child_process';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const mapDir = process.env.KAMVOR_MAP_DIR || path.join(root, 'build/map');
const goldenDir = process.env.KAMVOR_GOLDEN_DIR || path.join(root, 'tests/golden/map');
const golden = (name) => fs.readFileSync(path.join(goldenDir, name), 'utf8');

// ---- a 256 x 256 tile: light grey with a darker border ----
function crc32(buf) {
  let c, crc = 0xffffffff;
  for (const b of buf) {
    c = (crc ^ b) & 0xff;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crc = (crc >>> 8) ^ c;
  }
  return (crc ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}
function tilePng() {
  const w = 256, h = 256, raw = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) {
    raw[y * (w * 3 + 1)] = 0;
    for (let x = 0; x < w; x++) {
      const v = x === 0 || y === 0 ? 0xa0 : 0xe8;
      raw.fill(v, y * (w * 3 + 1) + 1 + x * 3, y * (w * 3 + 1) + 4 + x * 3);
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8; ihdr[9] = 2;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
                        chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// ---- the fixture server on 127.0.0.1: the page folder and the tiles ----
let server, base, browser, tileRequests = 0;
const tile = tilePng();
const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png'};

before(async () => {
  assert.ok(fs.existsSync(path.join(mapDir, 'gm.html')), `no built page in ${mapDir}`);
  assert.ok(fs.existsSync(path.join(mapDir, 'leaflet.js')), 'Leaflet was not copied into the page folder');
  server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname.startsWith('/tiles/')) {
      tileRequests++;
      res.writeHead(200, {'Content-Type': 'image/png'});
      res.end(tile);
      return;
    }
    const name = path.basename(url.pathname);
    const file = path.join(mapDir, name);
    if (url.pathname !== '/map/' + name || !fs.existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, {'Content-Type': types[path.extname(name)] || 'application/octet-stream'});
    res.end(fs.readFileSync(file));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${server.address().port}`;
  let exe = process.env.CHROMIUM;
  if (!exe) exe = execFileSync('sh', ['-c', 'command -v chromium'], {encoding: 'utf8'}).trim();
  const args = ['--disable-gpu', '--disable-background-networking'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await chromium.launch({executablePath: exe, headless: true, args});
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

// ---- helpers ----

async function waitFor(fn, what, timeout = 10000) {
  const t0 = Date.now();
  for (;;) {
    const v = fn();
    if (v) return v;
    if (Date.now() - t0 > timeout) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 20));
  }
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A page whose callbacks are collected through the binding the page looks for.
async function openPage({binding = true, setup = null} = {}) {
  const page = await browser.newPage({viewport: {width: 800, height: 600}});
  const log = [];
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('dialog', (d) => { errors.push('dialog: ' + d.message()); d.dismiss(); });
  if (binding) await page.exposeFunction('kvHostPost', (u) => { log.push(u); });
  if (setup) await setup(page);
  // The "loaded" navigation of the fallback transport may cut the wait for "load".
  await page.goto(base + '/map/gm.html', {waitUntil: 'domcontentloaded'});
  return {page, log, errors};
}

async function openMap(opts) {
  const p = await openPage(opts);
  await waitFor(() => p.log.includes('http://callback/loaded'), 'loaded');
  await p.page.evaluate(`SetTileServer("${base}/tiles/{z}/{x}/{y}.png", "Fixture tiles", 19, "")`);
  await p.page.evaluate("initialize(59.939000, 30.315000, 14, '')");
  await waitFor(() => p.log.includes('http://callback/inited'), 'inited');
  return p;
}

function query(url) {
  const q = url.slice(url.indexOf('?') + 1);
  return q.split('&').map((kv) => kv.split('='));
}

// Runs a script that moves the map and waits until the map has come to rest.
async function evalRest(p, script) {
  const n = p.log.length;
  await p.page.evaluate(script);
  await waitFor(() => p.log.slice(n).some((u) => u.startsWith('http://callback/view')), 'view');
  await sleep(50);
}

// ---- tests ----

test('handshake: loaded, initialize, inited; nothing before inited', async () => {
  const p = await openPage();
  await waitFor(() => p.log.includes('http://callback/loaded'), 'loaded');
  assert.equal(await p.page.evaluate("MyCallback('x')"), -1);
  assert.equal(await p.page.evaluate("CallbackAllPositionInfo('view')"), -1);
  assert.deepEqual(p.log, ['http://callback/loaded']);
  assert.equal(await p.page.evaluate('inited'), 0);
  assert.match(await p.page.textContent('#map_canvas'), /Loading map\.\.\./);
  await p.page.evaluate(`SetTileServer("${base}/tiles/{z}/{x}/{y}.png", "Fixture tiles", 19, "")`);
  await p.page.evaluate("initialize(59.939000, 30.315000, 14, '')");
  await waitFor(() => p.log.includes('http://callback/inited'), 'inited');
  assert.equal(await p.page.evaluate('inited'), 1);
  assert.equal(await p.page.evaluate('map.getZoom()'), 14);
  await waitFor(() => tileRequests > 0, 'tiles from the fixture server');
  assert.deepEqual(p.errors, []);
  await p.page.close();
});

test('without the binding the callbacks navigate to http://callback/', async () => {
  const nav = [];
  const p = await openPage({
    binding: false,
    setup: (page) => page.route('http://callback/**', (r) => { nav.push(r.request().url()); r.fulfill({status: 204}); }),
  });
  await waitFor(() => nav.includes('http://callback/loaded'), 'loaded');
  await p.page.evaluate(`SetTileServer("${base}/tiles/{z}/{x}/{y}.png", "", 19, "")`);
  await p.page.evaluate("initialize(59.939000, 30.315000, 14, '')");
  // "inited" and the first "view" navigate in one task; interception at page
  // level sees only the later of two overlapping navigations (the program's
  // own interception sees each one as it starts).
  await waitFor(() => nav.some((u) => /^http:\/\/callback\/(inited|view\?)/.test(u)), 'inited or view');
  assert.equal(await p.page.evaluate('inited'), 1);  // the page was not replaced
  await p.page.evaluate("MyCallback('zoom?z=3')");
  await waitFor(() => nav.includes('http://callback/zoom?z=3'), 'zoom');
  await p.page.close();
});

test('a golden route draws its lines and S/F markers and fits the bounds', async () => {
  const p = await openMap();
  await evalRest(p, golden('route_group.js'));
  const info = await p.page.evaluate(() => ({
    count: mylines.length,
    lines: mylines.filter((l) => l instanceof L.Polyline).map((l) => ({color: l.options.color, n: l.getLatLngs().length})),
    icons: mylines.filter((l) => l instanceof L.Marker).map((m) => [m.options.icon.options.iconUrl, m.getLatLng().lat, m.getLatLng().lng]),
    bounds: map.getBounds().toBBoxString(),
  }));
  // Three red parts, two grey joins, S and F.
  assert.equal(info.count, 7);
  assert.deepEqual(info.lines.map((l) => l.color), ['#FF0000', '#444444', '#FF0000', '#444444', '#FF0000']);
  assert.deepEqual(info.icons[0], ['gm_MarkerS.png', 59.935, 30.31]);
  assert.deepEqual(info.icons[1], ['gm_MarkerF.png', 59.93928, 30.3179]);
  const [w, s, e, n] = info.bounds.split(',').map(Number);
  assert.ok(w <= 30.31 && e >= 30.3179 && s <= 59.935 && n >= 59.93928, info.bounds);
  // The route again replaces it.
  await p.page.evaluate(golden('route_time_points.js'));
  const kinds = await p.page.evaluate(() => mylines.map((l) => (l instanceof L.Marker ? l.options.icon.options.iconUrl : 'line')));
  assert.deepEqual(kinds, ['line', 'gm_MarkerS.png', 'gm_MarkerF.png', 'gm_MarkerP.png', 'gm_MarkerP.png', 'gm_MarkerP.png']);
  const sizes = await p.page.evaluate(() => mylines.slice(1).map((m) => m.options.icon.options.iconSize.join('x') + '@' + m.options.icon.options.iconAnchor.join(',')));
  assert.deepEqual(sizes, ['20x34@10,34', '20x34@10,34', '20x10@10,10', '20x10@10,10', '20x10@10,10']);
  await p.page.evaluate(golden('route_single_point.js'));
  assert.equal(await p.page.evaluate('mylines.length'), 3);
  assert.deepEqual(p.errors, []);
  await p.page.close();
});

test('the marker polygon is replaced, the circle removes it', async () => {
  const p = await openMap();
  await p.page.evaluate(golden('marker_hexagon.js'));
  const first = await p.page.evaluate(() => { window.firstMarker = marker; return marker.getLatLngs()[0].length; });
  assert.equal(first, 6);
  for (const g of ['marker_arrow_0.js', 'marker_arrow_120.js', 'marker_arrow_300.js', 'marker_dart.js']) {
    await p.page.evaluate(golden(g));
    const r = await p.page.evaluate(() => ({same: marker === window.firstMarker, n: marker.getLatLngs()[0].length, d: markerD}));
    assert.deepEqual(r, {same: true, n: 4, d: null}, g);
  }
  await p.page.evaluate(golden('marker_circle.js'));
  const c = await p.page.evaluate(() => ({m: marker, r: markerD.getRadius(), fill: markerD.options.fillColor}));
  assert.deepEqual(c, {m: null, r: 80, fill: '#00FF00'});
  await p.page.evaluate(golden('marker_hexagon.js'));
  assert.equal(await p.page.evaluate('markerD'), null);
  await p.page.evaluate('ClearMarkers()');
  assert.deepEqual(await p.page.evaluate('[marker, markerD]'), [null, null]);
  // The marker draws above the route: its pane is higher.
  const z = await p.page.evaluate(() => [map.getPane('kvMarker').style.zIndex, map.getPane('kvRoute').style.zIndex]);
  assert.ok(Number(z[0]) > Number(z[1]) && Number(z[0]) > 600);
  await p.page.close();
});

test('A and B markers: set twice keeps two and moves them, clear leaves none', async () => {
  const p = await openMap();
  await p.page.evaluate(golden('ab.js'));
  await p.page.evaluate('SetAB("gm_MarkerA.png", new google.maps.LatLng(59.940000, 30.320000), "gm_MarkerB.png", new google.maps.LatLng(59.941000, 30.321000))');
  const ab = await p.page.evaluate(() => markersAB.map((m) => [m.getLatLng().lat, m.getLatLng().lng]));
  assert.deepEqual(ab, [[59.94, 30.32], [59.941, 30.321]]);
  await p.page.evaluate('ClearMarkersAB()');
  assert.equal(await p.page.evaluate('markersAB.length'), 0);
  await p.page.close();
});

test('CallbackAllPositionInfo carries t,l,b,r,w,h,x,y,z,mt in order', async () => {
  const p = await openMap();
  assert.ok(p.log.some((u) => u.startsWith('http://callback/view?')), 'a first view after inited');
  const n = p.log.length;
  await p.page.evaluate("CallbackAllPositionInfo('view')");
  const url = p.log[n];
  assert.ok(url.startsWith('http://callback/view?'), url);
  const q = query(url);
  assert.deepEqual(q.map((kv) => kv[0]), ['t', 'l', 'b', 'r', 'w', 'h', 'x', 'y', 'z', 'mt']);
  const m = await p.page.evaluate(() => {
    const b = map.getBounds();
    return [b.getNorth(), b.getWest(), b.getSouth(), b.getEast()];
  });
  assert.deepEqual(q.slice(0, 4).map((kv) => Number(kv[1])), m);
  assert.deepEqual(q.slice(4, 6).map((kv) => kv[1]), ['800', '600']);
  assert.ok(Math.abs(Number(q[6][1]) - 30.315) < 1e-9 && Math.abs(Number(q[7][1]) - 59.939) < 1e-9);
  assert.equal(q[8][1], '14');
  assert.equal(q[9][1], '');
  // A wheel-style zoom reports the new level.
  await p.page.evaluate('SetMapZoom(1)');
  await waitFor(() => p.log.includes('http://callback/zoom?z=15'), 'zoom');
  await p.page.close();
});

test('a click on the route posts routeClick within 1e-4 degrees', async () => {
  const p = await openMap();
  await evalRest(p, golden('route_gap.js'));
  const pt = await p.page.evaluate(() => {
    const ll = mylines[0].getLatLngs()[2];
    const c = map.latLngToContainerPoint(ll);
    return {x: c.x, y: c.y, lat: ll.lat, lng: ll.lng};
  });
  const n = p.log.length;
  await p.page.mouse.click(pt.x, pt.y);
  const url = await waitFor(() => p.log.slice(n).find((u) => u.startsWith('http://callback/routeClick?')), 'routeClick');
  const q = Object.fromEntries(query(url));
  assert.ok(Math.abs(Number(q.x) - pt.lng) < 1e-4 && Math.abs(Number(q.y) - pt.lat) < 1e-4, url);
  await p.page.close();
});

test('SetMapCenter is followed by bounds callbacks and one view', async () => {
  const p = await openMap();
  const n = p.log.length;
  await p.page.evaluate('SetMapCenter(59.945000 ,30.330000)');
  await waitFor(() => p.log.slice(n).some((u) => u.startsWith('http://callback/view')), 'view');
  await sleep(400);
  const after = p.log.slice(n).map((u) => u.slice(16, u.indexOf('?')));
  assert.equal(after.filter((c) => c === 'view').length, 1, after.join(' '));
  assert.ok(after.indexOf('bounds') >= 0 && after.indexOf('bounds') < after.indexOf('view'), after.join(' '));
  const c = await p.page.evaluate(() => [map.getCenter().lat, map.getCenter().lng]);
  assert.ok(Math.abs(c[0] - 59.945) < 1e-4 && Math.abs(c[1] - 30.33) < 1e-4, String(c));  // whole pixels
  await p.page.close();
});

test('a double click zooms about the centre, as the host expects', async () => {
  const p = await openMap();
  const c0 = await p.page.evaluate(() => [map.getCenter().lat, map.getCenter().lng]);
  const n = p.log.length;
  await p.page.mouse.dblclick(120, 100);
  await waitFor(() => p.log.slice(n).includes('http://callback/zoom?z=15'), 'zoom');
  await waitFor(() => p.log.slice(n).some((u) => u.startsWith('http://callback/view')), 'view');
  const c1 = await p.page.evaluate(() => [map.getCenter().lat, map.getCenter().lng]);
  assert.ok(Math.abs(c1[0] - c0[0]) < 1e-6 && Math.abs(c1[1] - c0[1]) < 1e-6, `${c0} -> ${c1}`);
  await p.page.close();
});

test('a burst of callbacks all arrive, in order', async () => {
  const p = await openMap();
  const n = p.log.length;
  await p.page.evaluate(() => { for (let i = 0; i < 50; i++) MyCallback('burst?i=' + i); });
  await waitFor(() => p.log.slice(n).filter((u) => u.includes('burst')).length === 50, 'burst');
  const got = p.log.slice(n).filter((u) => u.includes('burst')).map((u) => Number(u.split('=')[1]));
  assert.deepEqual(got, [...Array(50).keys()]);
  await p.page.close();
});

test('strings from the host stay strings', async () => {
  const p = await openPage();
  await waitFor(() => p.log.includes('http://callback/loaded'), 'loaded');
  await p.page.evaluate(golden('tile_server_injection.js'));
  const t = await p.page.evaluate(() => tileLayers['']);
  assert.equal(t.url, 'http://127.0.0.1:1/t/{z}/{x}/{y}.png?a=");alert(1);//\n</script>');
  assert.equal(t.attribution, 'Tiles \u00a9 "x" <b>y</b>');
  assert.equal(t.maxZoom, 19);
  await p.page.evaluate("initialize(59.939000, 30.315000, 14, '')");
  await waitFor(() => p.log.includes('http://callback/inited'), 'inited');
  // Shown as text, and a javascript: link is not made a link.
  const attr = await p.page.evaluate(() => document.querySelector('.leaflet-control-attribution').innerHTML);
  assert.ok(attr.includes('Tiles © "x" &lt;b&gt;y&lt;/b&gt;'), attr);
  assert.ok(!attr.includes('javascript:'), attr);
  assert.deepEqual(p.errors, []);
  await p.page.close();
});

test('offline: no tiles, the route and the marker still show', async () => {
  const p = await openPage();
  await waitFor(() => p.log.includes('http://callback/loaded'), 'loaded');
  await p.page.evaluate('SetTileServer("http://127.0.0.1:9/{z}/{x}/{y}.png", "", 19, "")');
  await p.page.evaluate("initialize(59.939000, 30.315000, 14, '')");
  await waitFor(() => p.log.includes('http://callback/inited'), 'inited');
  await p.page.evaluate(golden('route_gap.js'));
  await p.page.evaluate(golden('marker_arrow_120.js'));
  assert.equal(await p.page.evaluate('mylines.length'), 5);
  assert.equal(await p.page.evaluate('document.querySelectorAll("#map_canvas path").length'), 4);
  // The page says so, with its Refresh button.
  const t0 = Date.now();
  let note = '';
  while (!note.includes('No Internet connection?') && Date.now() - t0 < 10000) {
    note = await p.page.evaluate('(document.getElementById("map_offline") || {}).innerText || ""');
    await sleep(50);
  }
  assert.match(note, /No Internet connection\?/);
  assert.equal(await p.page.evaluate('document.querySelector("#map_offline input[type=submit]").value'), 'Refresh');
  // It leaves the zoom buttons clear.
  const overlap = await p.page.evaluate(`(() => {
    const a = document.getElementById("map_offline").getBoundingClientRect();
    const b = document.querySelector(".leaflet-control-zoom").getBoundingClientRect();
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  })()`);
  assert.equal(overlap, false);
  await p.page.close();
});

test('online: the offline lines never show once a tile has loaded', async () => {
  const p = await openMap();
  await waitFor(() => tileRequests > 0, 'a tile');
  await sleep(300);
  assert.equal(await p.page.evaluate('document.getElementById("map_offline")'), null);
  assert.ok(await p.page.evaluate('tilesLoaded') > 0);
  await p.page.close();
});

test('the default tile server is OpenStreetMap with its attribution', async () => {
  const p = await openPage();
  await p.page.route('https://tile.openstreetmap.org/**', (r) => r.fulfill({status: 200, contentType: 'image/png', body: tile}));
  await waitFor(() => p.log.includes('http://callback/loaded'), 'loaded');
  await p.page.evaluate("initialize(59.939000, 30.315000, 14, '')");
  await waitFor(() => p.log.includes('http://callback/inited'), 'inited');
  const a = await p.page.evaluate(() => document.querySelector('.leaflet-control-attribution a[href="https://www.openstreetmap.org/copyright"]').textContent);
  assert.equal(a, '\u00a9 OpenStreetMap contributors');
  await p.page.close();
});

test('pagehide runs finalize, which empties mylines', async () => {
  const p = await openMap();
  await p.page.evaluate(golden('route_gap.js'));
  await p.page.evaluate(golden('marker_hexagon.js'));
  assert.equal(await p.page.evaluate('mylines.length'), 5);
  await p.page.evaluate(() => window.dispatchEvent(new Event('pagehide')));
  assert.deepEqual(await p.page.evaluate('[mylines.length, inited, map, marker]'), [0, 0, null, null]);
  await p.page.close();
});

test('screenshot of the page with a route, the arrow and A/B', async () => {
  const p = await openMap();
  await evalRest(p, golden('route_group.js'));
  await p.page.evaluate(golden('marker_arrow_120.js'));
  await p.page.evaluate(golden('ab.js'));
  await sleep(300);
  const file = process.env.KAMVOR_SCREENSHOT || path.join(root, 'build/map-page.png');
  await p.page.screenshot({path: file});
  assert.ok(fs.statSync(file).size > 1000);
  assert.deepEqual(p.errors, []);
  await p.page.close();
});
