// Runs one browser test file, or skips it with the reason when Chromium cannot be started.
// In CI (CI is set) a browser that cannot be started fails the test instead: the machine
// is meant to have one, so a skip there would hide a broken setup.
//   node run.mjs <test file> [NAME=VALUE...]   (the pairs go to the test's environment)
import { spawnSync } from 'node:child_process';
import { resolve } from 'node:path';
import { launchBrowser } from '../../tools/demo/browser.mjs';

const [file, ...pairs] = process.argv.slice(2);
const SKIP = 77;

if (!file) {
  console.error('usage: node run.mjs <test file> [NAME=VALUE...]');
  process.exit(2);
}
try {
  const browser = await launchBrowser();
  await browser.close();
} catch (e) {
  console.log(`${process.env.CI ? 'FAILED' : 'SKIPPED'}: browser tests not run: ${e.message}`);
  process.exit(process.env.CI ? 1 : SKIP);
}

const env = { ...process.env };
for (const pair of pairs) {
  const at = pair.indexOf('=');
  env[pair.slice(0, at)] = pair.slice(at + 1);
}
const result = spawnSync(process.execPath, ['--test', '--test-concurrency=1', resolve(file)], { stdio: 'inherit', env });
process.exit(result.status ?? 1);
