// Runs the browser tests, or skips them with the reason when Chromium cannot be started.
//   node run.mjs <path of page_scripts_tool>
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { findChromium, launchBrowser } from './browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const tool = process.argv[2];
const SKIP = 77;

function skip(reason) {
  console.log(`SKIPPED: browser tests not run: ${reason}`);
  process.exit(SKIP);
}

if (!tool) {
  console.error('usage: node run.mjs <page_scripts_tool>');
  process.exit(2);
}
try {
  await import('playwright-core');
} catch {
  skip('playwright-core is not installed (run tools/setup.sh, which runs npm install in Tests/Web)');
}
if (!findChromium()) skip('no chromium on PATH and CHROMIUM_PATH is not set');
try {
  const browser = await launchBrowser();
  await browser.close();
} catch (e) {
  skip(`Chromium could not be started: ${String(e.message).split('\n')[0]}`);
}

const result = spawnSync(process.execPath, ['--test', '--test-concurrency=1', join(here, 'page-scripts.test.mjs')], {
  stdio: 'inherit',
  env: { ...process.env, PAGE_SCRIPTS_TOOL: tool },
});
process.exit(result.status ?? 1);
