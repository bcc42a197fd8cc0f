// The palette's page scripts in headless Chromium, on a stand-in page with a stand-in
// window.korvane. Pages are served by request routing under their real addresses, so the
// CAD client's origin test sees the web application's own origin.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { launchBrowser } from '../../tools/demo/browser.mjs';

const tool = process.env.PAGE_SCRIPTS_TOOL;
const scripts = JSON.parse(execFileSync(tool, ['scripts'], { encoding: 'utf8' }));
const APP = 'https://app.korvane.example';

// window.korvane records what the scripts hand it; '?late' installs it 350 ms after load.
const standInPage = (body = '') => `<!doctype html><html><head><meta charset="utf-8"></head>
<body style="margin:0">${body}<div id="target" style="width:100vw;height:100vh"></div>
<script>
  window.__calls = { post: [], log: [], token: [] };
  window.__installKorvane = function () {
    window.korvane = {
      postCadMessage: function (s) { window.__calls.post.push(s); return Promise.resolve(true); },
      log: function (m) { window.__calls.log.push(m); return true; },
      onAuthToken: function (t) { window.__calls.token.push(t); return true; },
      getAuthToken: function () { return ''; }
    };
  };
  if (location.search.indexOf('late') >= 0) setTimeout(window.__installKorvane, 350);
  else window.__installKorvane();
</script></body></html>`;

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function openPage(url, body) {
  const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
  await context.route('**/*', (route) => {
    const u = new URL(route.request().url());
    const html = u.pathname === '/framed' ? standInPage(`<iframe src="${APP}/frame"></iframe>`) : standInPage(body);
    return route.fulfill({ status: 200, contentType: 'text/html', body: html });
  });
  const page = await context.newPage();
  await page.goto(url);
  return { page, context };
}

// The add-on runs its scripts like a classic script tag in the page.
const run = (frame, script) => frame.addScriptTag({ content: script });
const calls = (page) => page.evaluate(() => window.__calls);

test('the CAD client answers only the top window of the exact allowed origin', async () => {
  assert.equal(scripts.allowedOrigins, `['${APP}']`);
  const cases = [
    { url: `${APP}/workspace?embed=archicad`, trusted: true },
    { url: `${APP}:8443/`, trusted: false },
    { url: 'https://app.korvane.example.evil.example/', trusted: false },
    { url: 'https://korvane.example/', trusted: false },
  ];
  for (const c of cases) {
    const { page, context } = await openPage(c.url);
    await run(page, scripts.cadClient);
    const outcome = await page.evaluate(() => window.korvaneCadBridge.postMessage('{"v":1}')
      .then(() => 'sent', (e) => e.message));
    assert.equal(outcome, c.trusted ? 'sent' : 'UNTRUSTED_ORIGIN', c.url);
    assert.deepEqual((await calls(page)).post, c.trusted ? ['{"v":1}'] : [], c.url);
    await context.close();
  }

  // A frame of the same origin is not the top window.
  const { page, context } = await openPage(`${APP}/framed`);
  const frame = page.frames().find((f) => f.url().endsWith('/frame'));
  await frame.waitForFunction(() => !!window.korvane);
  await run(frame, scripts.cadClient);
  assert.equal(await frame.evaluate(() => window.korvaneCadBridge.postMessage('{}').then(() => 'sent', (e) => e.message)),
    'UNTRUSTED_ORIGIN');
  assert.deepEqual((await calls(frame)).post, []);
  await context.close();
});

test('the bridge object is frozen and names both protocol versions', async () => {
  const { page, context } = await openPage(`${APP}/`);
  await run(page, scripts.cadClient);
  const bridge = await page.evaluate(() => {
    const b = window.korvaneCadBridge;
    try { b.protocolVersion = 9; } catch {}
    try { b.supportedProtocolVersions.push(3); } catch {}
    return { v: b.protocolVersion, all: [...b.supportedProtocolVersions], frozen: Object.isFrozen(b) };
  });
  assert.deepEqual(bridge, { v: 1, all: [1, 2], frozen: true });
  await context.close();
});

test('requests over 256 KiB of UTF-8 are refused in the page', async () => {
  const { page, context } = await openPage(`${APP}/`);
  await run(page, scripts.cadClient);
  const outcomes = await page.evaluate(async () => {
    const send = (s) => window.korvaneCadBridge.postMessage(s).then(() => 'sent', (e) => `${e.name}: ${e.message}`);
    return [
      await send('a'.repeat(262144)),
      await send('a'.repeat(262145)),
      await send('\u00e9'.repeat(131073)),  // fewer characters, but 262146 bytes
      await send({ toString: () => 'from an object' }),
    ];
  });
  assert.deepEqual(outcomes, ['sent', 'RangeError: CAD bridge request exceeds 256KiB.',
    'RangeError: CAD bridge request exceeds 256KiB.', 'sent']);
  const posted = (await calls(page)).post;
  assert.equal(posted.length, 2);
  assert.equal(posted[0].length, 262144);
  assert.equal(posted[1], 'from an object');
  await context.close();
});

test("'korvane-cad-client-ready' is answered with a cad.client.ready the add-on accepts", async () => {
  const { page, context } = await openPage(`${APP}/?late`);
  await run(page, scripts.cadClient);  // waits for the page object, which comes 350 ms later
  await page.waitForFunction(() => !!window.korvaneCadBridge, null, { timeout: 5000 });
  await page.evaluate(() => {
    window.dispatchEvent(new Event('korvane-cad-client-ready'));
    window.dispatchEvent(new Event('korvane-cad-client-ready'));
  });
  const posted = (await calls(page)).post.map((s) => JSON.parse(s));
  assert.equal(posted.length, 2);
  for (const m of posted) {
    assert.deepEqual(Object.keys(m), ['v', 'type', 'id', 'issuedAt', 'expiresAt']);
    assert.equal(m.v, 1);
    assert.equal(m.type, 'cad.client.ready');
    assert.match(m.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal(Date.parse(m.expiresAt) - Date.parse(m.issuedAt), 30000);
    const now = Math.floor(Date.parse(m.issuedAt) / 1000);
    assert.equal(execFileSync(tool, ['client-ready', JSON.stringify(m), String(now)], { encoding: 'utf8' }), 'OK');
  }
  assert.notEqual(posted[0].id, posted[1].id);
  await context.close();

  // An untrusted page announces nothing.
  const other = await openPage(`${APP}:8443/`);
  await run(other.page, scripts.cadClient);
  await other.page.evaluate(() => window.dispatchEvent(new Event('korvane-cad-client-ready')));
  assert.deepEqual((await calls(other.page)).post, []);
  await other.context.close();
});

test('the token pull hands over the web application token once the page object exists', async () => {
  const cases = [
    { answer: '{"success":true,"token":"tok-1"}', tokens: ['tok-1'] },
    { answer: '{"success":false,"token":"tok-1"}', tokens: [] },
    { answer: '{"success":true,"token":""}', tokens: [] },
    { answer: 'not json', tokens: [] },
    { answer: null, tokens: [] },
  ];
  for (const c of cases) {
    const { page, context } = await openPage(`${APP}/?late`);
    await page.evaluate((answer) => {
      window.getFirebaseToken = () => { window.__asked = true; return answer; };
    }, c.answer);
    await run(page, scripts.tokenPull);
    // The pull hands the answer over in the same turn in which it asks for it.
    await page.waitForFunction(() => window.__asked === true, null, { timeout: 15000 });
    assert.deepEqual((await calls(page)).token, c.tokens, String(c.answer));
    await context.close();
  }
});

test('the input shim replays ctrl+wheel at the pointer unless a real one just arrived', async () => {
  const { page, context } = await openPage(`${APP}/`);
  await run(page, scripts.inputShim);
  await run(page, scripts.inputShim);  // a second run in the same document does nothing
  await page.evaluate(() => {
    window.__wheels = [];
    document.getElementById('target').addEventListener('wheel', (e) => window.__wheels.push({
      dy: e.deltaY, ctrl: e.ctrlKey, trusted: e.isTrusted, x: e.clientX, y: e.clientY, id: e.target.id,
    }));
  });
  // Before any pointer movement the replay aims at the window's centre.
  await page.evaluate(() => window.__kvnSyntheticCtrlWheel(-100));
  await page.mouse.move(120, 80);
  await page.evaluate(() => window.__kvnSyntheticCtrlWheel(200));
  let wheels = await page.evaluate(() => window.__wheels);
  assert.deepEqual(wheels, [
    { dy: -100, ctrl: true, trusted: false, x: 400, y: 300, id: 'target' },
    { dy: 200, ctrl: true, trusted: false, x: 120, y: 80, id: 'target' },
  ]);

  // The page's clock moves only when the test moves it, so that a slow machine cannot carry
  // the replay past the 300 ms in which a real wheel wins.
  await page.evaluate(() => { window.__now = Date.now(); Date.now = () => window.__now; });
  await page.keyboard.down('Control');
  await page.mouse.wheel(0, 100);
  await page.keyboard.up('Control');
  await page.waitForFunction(() => window.__wheels.length === 3);
  await page.evaluate(() => { window.__now += 299; window.__kvnSyntheticCtrlWheel(-100); });  // within 300 ms: dropped
  await page.evaluate(() => { window.__now += 1; window.__kvnSyntheticCtrlWheel(-100); });  // 300 ms on: replayed
  wheels = await page.evaluate(() => window.__wheels);
  assert.equal(wheels.length, 4);
  assert.equal(wheels[2].trusted, true);
  assert.equal(wheels[3].trusted, false);

  const log = (await calls(page)).log;
  assert.equal(log.filter((l) => l === 'probe: input shim v3 installed').length, 1);
  assert.ok(log.includes('probe: synth wheel dy=200 @120,80'), log.join('\n'));
  assert.ok(log.includes('probe: wheel ctrl=1 dy=100 trust=1'), log.join('\n'));
  await context.close();
});

test('the input shim repeats a double click only when it changed no zoom, and stops probing after 50', async () => {
  const canvas = '<div data-canvas-container><div id="zoom" style="transform:matrix(1,0,0,1,0,0)"></div></div>';
  for (const changesZoom of [false, true]) {
    const { page, context } = await openPage(`${APP}/`, canvas);
    await run(page, scripts.inputShim);
    await page.evaluate((change) => {
      window.__dbl = [];
      document.addEventListener('dblclick', (e) => {
        window.__dbl.push({ trusted: e.isTrusted, detail: e.detail });
        if (change && e.isTrusted) document.getElementById('zoom').style.transform = 'matrix(2,0,0,2,0,0)';
      });
    }, changesZoom);
    await page.mouse.dblclick(50, 60);
    // The shim's own listener runs first and sets its 300 ms timer; a timer of the same delay
    // set after it fires after it, however busy the machine.
    await page.waitForFunction(() => window.__dbl.length > 0);
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
    const dbl = await page.evaluate(() => window.__dbl);
    assert.deepEqual(dbl, changesZoom ? [{ trusted: true, detail: 2 }]
      : [{ trusted: true, detail: 2 }, { trusted: false, detail: 2 }]);
    if (!changesZoom) assert.ok((await calls(page)).log.includes('probe: dbl re-fire (guard dodge) @50,60'));

    await page.evaluate(() => { for (let i = 0; i < 80; i++) window.__kvnSyntheticCtrlWheel(-120); });
    assert.equal((await calls(page)).log.length, 50);
    await context.close();
  }
});
