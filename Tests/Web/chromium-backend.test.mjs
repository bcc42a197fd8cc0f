// The demo's Chromium backend of the palette's browser item, against the add-on in
// `hostsim page`: the add-on's load becomes the page, its scripts and page object work in
// it, and every navigation and new tab goes through the add-on's filters first.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser } from '../../tools/demo/browser.mjs';
import { openChromiumPage } from '../../tools/demo/chromium-page.mjs';
import { LinePeer } from '../../tools/demo/line-peer.mjs';

const APP = 'https://app.korvane.example';

// Every page of the trusted origin records the bridge messages it hears.
const appPage = (title) => `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title></head><body>
<a id="outside" href="https://elsewhere.example/">outside</a>
<a id="inside" href="${APP}/second">inside</a>
<a id="tab" href="${APP}/third" target="_blank">tab</a>
<script>
  window.__heard = [];
  addEventListener('korvane-cad-message', (e) => window.__heard.push(e.detail));
</script></body></html>`;

let folder;
let child;
let peer;
let browser;
let page;
const problems = [];
const served = [];

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'korvane-chromium-backend-'));
  browser = await launchBrowser();
  child = spawn(process.env.HOSTSIM, ['page', '--module', process.env.KORVANE_MODULE], {
    env: { ...process.env, APPDATA: folder, LOCALAPPDATA: folder, USERPROFILE: folder },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  peer = new LinePeer(child.stdout, child.stdin);
  const site = async (request) => {
    const { pathname } = new URL(request.url());
    served.push(pathname);
    return { status: 200, contentType: 'text/html', body: appPage(pathname) };
  };
  page = await openChromiumPage(peer, browser, site, (p) => problems.push(p));
  peer.start();
});

after(async () => {
  peer?.send({ op: 'quit' });
  await peer?.closed;
  await browser?.close();
  rmSync(folder, { recursive: true, force: true });
});

const heard = (type) => page.waitForFunction((t) => window.__heard.find((m) => m.type === t || m.payload?.event === t), type,
  { timeout: 15000 }).then((h) => h.jsonValue());

test('the add-on\'s start page loads trusted, with its page object and its bridge', async () => {
  const ready = await heard('bridge.ready');
  assert.match(page.url(), /^https:\/\/app\.korvane\.example\/\?embed=archicad&v=/);
  assert.equal(ready.type, 'cad.event');
  // Calls of the page object resolve with the add-on's answers.
  assert.equal(await page.evaluate(() => window.korvane.log('from the page')), true);
  assert.equal(await page.evaluate(() => window.korvane.onAuthToken('')), false);
  assert.equal(await page.evaluate(() => window.korvane.getAuthToken()), '');
  // The CAD client the add-on ran defines the bridge; a protocol 2.1 hello is answered as a DOM event.
  const hello = { v: 2, type: 'cad.hello', id: crypto.randomUUID(), issuedAt: new Date().toISOString(),
    expiresAt: new Date(Date.now() + 20000).toISOString(), nonce: 'ab'.repeat(32), payload: { minor: 1 } };
  assert.equal(await page.evaluate((text) => window.korvaneCadBridge.postMessage(text), JSON.stringify(hello)), true);
  const result = await heard('cad.hello.result');
  assert.equal(result.host.bridgeInstanceId, ready.host.bridgeInstanceId);
  assert.match(result.host.sessionId, /^ac-[0-9a-f]{32}$/);
});

test('a link to another origin is refused by the add-on and the page stays as it was', async () => {
  await page.evaluate(() => { window.__marker = 'still here'; });
  const decision = peer.next((e) => e.event === 'navigation' && e.url === 'https://elsewhere.example/', 'the decision');
  await page.click('#outside');
  assert.equal((await decision).allowed, false);
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.__marker), 'still here');
  assert.match(page.url(), /^https:\/\/app\.korvane\.example\/\?embed=archicad/);
});

test('a new tab is put to the add-on and never opens', async () => {
  const declined = peer.next((e) => e.event === 'newTabDeclined', 'the new-tab decision');
  await page.click('#tab');
  assert.equal((await declined).url, `${APP}/third`);
  const again = peer.next((e) => e.event === 'newTabDeclined', 'the second decision');
  await page.evaluate((url) => window.open(url), `${APP}/fourth`);
  assert.equal((await again).url, `${APP}/fourth`);
  assert.equal(page.context().pages().length, 1);
  assert.ok(!served.includes('/third') && !served.includes('/fourth'), served.join(' '));
});

test('a link inside the trusted origin loads, and the new page gets the bridge again', async () => {
  const first = await heard('cad.hello.result');
  const decision = peer.next((e) => e.event === 'navigation' && e.url === `${APP}/second`, 'the decision');
  await page.click('#inside');
  assert.equal((await decision).allowed, true);
  await page.waitForURL(`${APP}/second`);
  const ready = await heard('bridge.ready');
  assert.equal(ready.host.bridgeInstanceId, first.host.bridgeInstanceId, 'the palette is the same');
  assert.equal(await page.evaluate(() => typeof window.korvaneCadBridge.postMessage), 'function');
  assert.equal(await page.evaluate(() => window.korvane.log('from the second page')), true);
  assert.deepEqual(problems, []);
  assert.deepEqual(peer.errors, []);
});
