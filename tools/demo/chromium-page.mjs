// The palette's browser item backed by one real page in headless Chromium, behind the line
// protocol of `hostsim page`:
// - the loads the add-on asks for become navigations of the page; every other navigation
//   of the page (links, forms, scripts) is put to the add-on's filter first and, when
//   refused, answered 204 so that the page stays as it was; every new tab or window is put
//   to the add-on's new-tab filter and never opens (the add-on opens allowed links outside);
// - the add-on's scripts run in the page as classic scripts, its bridge messages arrive as
//   the DOM events the page scripts listen for, and its page actions by window.postMessage;
// - the page object it registers appears as window.<name>, each function a binding whose
//   call reaches the add-on and resolves with its answer;
// - its zoom requests change nothing: the page shows at 100 %, the one level it sets, and
//   headless Chromium has no zoom gestures to turn off;
// - pages of the trusted origin come from `site` (request interception: no network, no
//   certificate); nothing else is fetched. The site may not redirect: Chromium would follow
//   a redirect past both the interception and the add-on's filter.
const APP_ORIGIN = 'https://app.korvane.example';

// window.open and links or forms aimed at another window ask the add-on instead.
const NEW_TAB_GUARD = `(() => {
  const ask = (url) => window.__korvaneNewTab(String(new URL(url ?? 'about:blank', location.href)));
  window.open = (url) => { ask(url); return null; };
  const elsewhere = (target) => target && !['_self', '_top', '_parent'].includes(target.toLowerCase());
  addEventListener('click', (e) => {
    const link = e.target instanceof Element ? e.target.closest('a[href]') : null;
    if (link && elsewhere(link.target)) { e.preventDefault(); ask(link.href); }
  }, true);
  addEventListener('submit', (e) => {
    if (elsewhere(e.target.target)) { e.preventDefault(); ask(e.target.action); }
  }, true);
})();`;

// Defines window.<name> with one binding-backed function per name the add-on registered.
// A page value that is an object, an array or a function reaches the add-on as a page object.
const pageObjectScript = (name, functions) => `(() => {
  const call = window.__korvaneCall;
  const value = (a) => (a !== null && (typeof a === 'object' || typeof a === 'function')) ? {} : a;
  const object = {};
  for (const f of ${JSON.stringify(functions)}) {
    object[f] = (...args) => (args.length && args[0] !== undefined ? call(f, value(args[0])) : call(f));
  }
  window[${JSON.stringify(name)}] = object;
})();`;

const normal = (url) => { try { return new URL(url).href; } catch { return url; } };

export async function openChromiumPage(peer, browser, site, problem) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 900 }, serviceWorkers: 'block' });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  let requested = null;  // the load the add-on asked for, until its filter has decided
  let approved = null;   // that load once allowed: its navigation is not asked again
  let loading = false;
  let defined = '';      // the page object's script that new documents get at their start

  await page.exposeBinding('__korvaneCall', (source, fn, ...arg) => peer.call(fn, ...arg));
  await page.exposeBinding('__korvaneNewTab', (source, url) => peer.send({ op: 'newTab', url }));
  await context.addInitScript(NEW_TAB_GUARD);
  context.on('page', (other) => { if (other !== page) other.close().catch(() => {}); });
  page.on('pageerror', (e) => problem(`the page threw: ${e.message}`));
  page.on('load', () => { if (loading) peer.send({ op: 'loaded' }); });

  await context.route('**/*', async (route, request) => {
    const url = request.url();
    if (request.isNavigationRequest()) {
      if (request.frame().page() !== page) {
        peer.send({ op: 'newTab', url });
        return route.abort('blockedbyclient');
      }
      if (request.frame() === page.mainFrame()) {
        if (normal(url) === approved) approved = null;
        else if (!(await peer.navigate(url))) return route.fulfill({ status: 204 });
      }
    }
    const answer = new URL(url).origin === APP_ORIGIN ? await site(request) : null;
    if (!answer) return route.abort('blockedbyclient');
    if (answer.status >= 300 && answer.status < 400) {
      problem(`the site answered ${url} with a redirect, which the page does not follow`);
      return route.fulfill({ status: 502, contentType: 'text/plain', body: 'no redirects' });
    }
    return route.fulfill(answer);
  });

  // Classic scripts in the page's main world, in the order the add-on ran them.
  const run = (script) => cdp.send('Runtime.evaluate', { expression: script }).catch(() => {});
  peer.on('script', (e) => run(e.script));
  peer.on('dispatch', (e) => run(`window.dispatchEvent(new CustomEvent(${JSON.stringify(e.name)},{detail:${JSON.stringify(e.detail)}}));`));
  peer.on('postMessage', (e) => run(`window.postMessage(${JSON.stringify(e.data)},"*");`));
  peer.on('registered', async (e) => {
    const script = pageObjectScript(e.object, e.functions);
    if (script !== defined) {
      defined = script;
      await page.addInitScript(script);
    }
    run(script);
  });
  peer.on('loadingState', (e) => { loading = e.loading; });
  peer.on('loadRequested', (e) => { requested = e.url; });
  peer.on('navigation', (e) => {
    if (e.url !== requested) return;
    requested = null;
    if (!e.allowed) return;
    approved = normal(e.url);
    page.goto(e.url, { waitUntil: 'commit' }).catch((error) => problem(`the load of ${e.url} failed: ${error.message}`));
  });
  return page;
}
