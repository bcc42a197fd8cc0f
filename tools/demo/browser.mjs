// Finds and starts the installed Chromium headless through playwright-core, with the flags
// that keep it off the network (no background services, and no host name resolves, so a
// request that no route answers fails at once); --no-sandbox only for root, where Chromium
// refuses to start without it. Shared by the demo's driver and the page-script tests.
import { accessSync, constants } from 'node:fs';
import { delimiter, join } from 'node:path';

// CHROMIUM_PATH when set, else chromium or chromium-browser on PATH.
export function findChromium() {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {}
    }
  }
  return null;
}

// The started browser, or an Error whose message says in one line why there is none.
export async function launchBrowser() {
  let chromium;
  try {
    ({ chromium } = await import('playwright-core'));
  } catch {
    throw new Error('playwright-core is not installed (tools/setup.sh runs npm install in tools/demo)');
  }
  const executablePath = findChromium();
  if (!executablePath) throw new Error('no chromium on PATH and CHROMIUM_PATH is not set');
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-default-apps', '--disable-extensions',
    '--no-default-browser-check', '--metrics-recording-only', '--disable-features=Translate,MediaRouter',
    '--host-resolver-rules=MAP * ~NOTFOUND'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  try {
    return await chromium.launch({ executablePath, headless: true, args, timeout: 60000 });
  } catch (e) {
    throw new Error(`Chromium could not be started: ${String(e.message).split('\n')[0]}`);
  }
}
