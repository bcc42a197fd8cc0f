// The page's side of `hostsim demo`, started by hostsim with the line protocol of
// `hostsim page` on its standard input and output. It starts the demo's backend, names
// hostsim the way to it in its first line ({"op":"network","httpsProxy":URL,"trustFile":PEM},
// which hostsim hands the add-on before loading it), and plays the palette's page: the demo
// web application in headless Chromium, or, where Chromium cannot start, the scripted page.
// What it says to a person goes to standard error.
//   node driver.mjs --out DIR --state DIR [--browser chromium|line] [--signing-key PEM] [--key-id ID]
// (--state: hostsim's temporary folder of this run). Exits 0 when every step ended as it should.
import { readFileSync } from 'node:fs';
import { dirname, extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { startBackend } from './backend.mjs';
import { launchBrowser } from './browser.mjs';
import { openChromiumPage } from './chromium-page.mjs';
import { LinePeer } from './line-peer.mjs';
import { playScripted } from './scripted-page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const PAGE_MS = 240000;
const { values: args } = parseArgs({ options: {
  out: { type: 'string' }, state: { type: 'string' }, browser: { type: 'string', default: 'chromium' },
  'signing-key': { type: 'string', default: '' }, 'key-id': { type: 'string', default: '' } } });
const say = (line) => process.stderr.write(`${line}\n`);

// The web application's own pages and its backend's API, under the trusted origin.
const FILES = { '/': 'index.html', '/index.html': 'index.html', '/app.js': 'app.js', '/steps.js': 'steps.js', '/app.css': 'app.css' };
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8' };

function site(backend) {
  return async (request) => {
    const { pathname } = new URL(request.url());
    if (pathname.startsWith('/api/')) {
      const data = request.postData();
      const { status, json, type, bytes } = backend.handle(request.method(), pathname, data ? JSON.parse(data) : null);
      return bytes ? { status, contentType: type, body: bytes }
        : { status, contentType: 'application/json', body: JSON.stringify(json) };
    }
    const file = FILES[pathname];
    if (!file) return { status: 404, contentType: 'text/plain', body: 'not found' };
    return { status: 200, contentType: TYPES[extname(file)], body: readFileSync(join(here, 'app', file)) };
  };
}

// The backend as the scripted page reaches it: the same API, called in-process.
function client(backend) {
  const answer = ({ status, json }) => {
    if (status >= 400) throw new Error(json.error || `the backend answered ${status}`);
    return json;
  };
  return {
    post: async (path, body) => answer(backend.handle('POST', path, body)),
    get: async (path) => answer(backend.handle('GET', path, null)),
  };
}

function within(promise, ms, what) {
  let timer;
  const late = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`${what} took over ${ms / 1000} s`)), ms); });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

if (!args.out || !args.state) {
  say('usage: node driver.mjs --out DIR --state DIR [--browser chromium|line] [--signing-key PEM] [--key-id ID]');
  process.exit(2);
}
let backend;
try {
  backend = await startBackend({ out: args.out, signingKey: args['signing-key'], keyId: args['key-id'], say,
    tlsFolder: join(args.state, 'api-tls') });
} catch (e) {
  say(`hostsim demo: the demo's backend could not start: ${e.message}`);
  process.exit(1);
}
const peer = new LinePeer();
peer.send({ op: 'network', httpsProxy: backend.proxyUrl, trustFile: backend.caFile });

let browser = null;
let mode = args.browser;
if (mode === 'chromium') {
  try {
    browser = await launchBrowser();
    say(`hostsim demo: the palette's page runs in headless Chromium ${browser.version()}`);
  } catch (e) {
    say(`hostsim demo: ${e.message}; the line browser plays a scripted page instead`);
    mode = 'line';
  }
} else {
  say('hostsim demo: the line browser plays a scripted page (no browser)');
}

const problems = [];
try {
  if (browser) {
    const page = await openChromiumPage(peer, browser, site(backend), (p) => problems.push(p));
    peer.start();
    problems.push(...await within(backend.finished, PAGE_MS, 'the page'));
    await page.screenshot({ path: join(args.out, 'page.png'), fullPage: true });
  } else {
    const done = playScripted(peer, client(backend));
    await within(done, PAGE_MS, 'the scripted page');
    problems.push(...await backend.finished);
  }
} catch (e) {
  problems.push(e.message);
}
peer.send({ op: 'quit' });
await within(peer.closed, 20000, 'the host\'s goodbye').catch((e) => problems.push(e.message));
problems.push(...peer.errors.map((e) => `the host refused a line: ${e}`));
const summary = backend.finish(mode, problems);
for (const p of problems) say(`hostsim demo: ${p}`);
await backend.close();
await browser?.close();
process.exit(summary.ok ? 0 : 1);
