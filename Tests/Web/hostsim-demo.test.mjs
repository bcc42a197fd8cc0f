// `hostsim demo` as `bash tools/run.sh` runs it: in headless Chromium, and with a Chromium
// that cannot start (the scripted page). Each run must end every step as it should, and
// leave receipts that say so, pictures that decode and match their receipts, a .glb that
// the Khronos glTF validator passes, the view extraction's picture and mask as the backend
// received them, and an index.html that shows them.
//   node hostsim-demo.test.mjs <hostsim> <module>
// In CI (CI is set) the first run must have had Chromium.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { validateGlb } from '../../tools/demo/backend.mjs';

const jpeg = createRequire(new URL('../../tools/demo/package.json', import.meta.url))('jpeg-js');
const [hostsim, module] = process.argv.slice(2);

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes) => (bytes.reduce((c, b) => CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8), 0xffffffff) ^ 0xffffffff) >>> 0;

// Decodes an 8-bit, non-interlaced RGB or RGBA PNG: every chunk's CRC, the image data
// inflated and unfiltered row by row. Answers the size, the number of distinct colours (up
// to 16) and the share of pixels darker than white.
function decodePng(file) {
  const data = readFileSync(file);
  assert.equal(data.subarray(0, 8).toString('hex'), '89504e470d0a1a0a', `${file}: not a PNG`);
  let width, height, channels;
  const idat = [];
  for (let at = 8; at < data.length;) {
    const length = data.readUInt32BE(at);
    const type = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    assert.equal(data.readUInt32BE(at + 8 + length), crc32(data.subarray(at + 4, at + 8 + length)), `${file}: ${type} CRC`);
    if (type === 'IHDR') {
      [width, height] = [body.readUInt32BE(0), body.readUInt32BE(4)];
      assert.equal(body[8], 8, `${file}: bit depth`);
      assert.equal(body[12], 0, `${file}: interlaced`);
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels, `${file}: colour type ${body[9]}`);
    }
    if (type === 'IDAT') idat.push(body);
    at += 12 + length;
    if (type === 'IEND') break;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  assert.equal(raw.length, height * (stride + 1), `${file}: image data size`);
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a
        : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predicted = [0, a, b, (a + b) >> 1, paeth][filter];
      assert.notEqual(predicted, undefined, `${file}: filter ${filter}`);
      pixels[y * stride + x] = raw[y * (stride + 1) + 1 + x] + predicted;
    }
  }
  const colours = new Set();
  let dark = 0;
  for (let i = 0; i < pixels.length; i += channels) {
    if (colours.size < 16) colours.add(pixels.readUIntBE(i, 3));
    if (pixels[i] <= 250 || pixels[i + 1] <= 250 || pixels[i + 2] <= 250) dark++;
  }
  return { width, height, colours: colours.size, drawn: dark / (width * height) };
}

// The extraction: a JPEG of a sane size that decodes and is not one flat colour, and its
// mask, a PNG of the same size in which elements are drawn, both as the backend took them
// from the add-on's upload to the build's backend address.
function checkExtraction(out, step, receipt, index) {
  assert.equal(step.status, 'succeeded', step.detail);
  assert.equal(receipt.status, 'succeeded');
  assert.deepEqual(receipt.progress.map((p) => parseInt(p, 10)), [5, 25, 60], 'progress with the mask step');
  const { picture, mask, metadata } = step.extraction;
  assert.deepEqual([picture, mask], ['pictures/extract.jpg', 'pictures/extract-mask.png']);
  assert.equal(metadata.hasMask, true);
  const image = jpeg.decode(readFileSync(join(out, picture)), { useTArray: true, maxMemoryUsageInMB: 1024 });
  assert.ok(image.width >= 320 && image.width <= 8192 && image.height >= 240 && image.height <= 8192,
    `${picture}: ${image.width}x${image.height}`);
  assert.deepEqual([image.width, image.height], [step.extraction.width, step.extraction.height]);
  let varied = false;
  for (let i = 4; i < image.data.length && !varied; i += 4) varied = Math.abs(image.data[i] - image.data[0]) > 32;
  assert.ok(varied, `${picture} shows more than its background`);
  const png = decodePng(join(out, mask));
  assert.deepEqual([png.width, png.height], [image.width, image.height], `${mask} has the picture's size`);
  assert.ok(png.colours > 1 && png.drawn > 0.01, `${mask} is not blank (${(png.drawn * 100).toFixed(1)}% drawn)`);
  assert.ok(index.includes(`src="${picture}"`) && index.includes(`src="${mask}"`), 'index.html shows the extraction');
}

function runDemo(env) {
  const out = mkdtempSync(join(tmpdir(), 'korvane-demo-check-'));
  const run = spawnSync(hostsim, ['demo', '--module', module, '--out', out], { encoding: 'utf8', env: { ...process.env, ...env },
    timeout: 280000 });
  return { out, run, terminal: `${run.stdout}${run.stderr}` };
}

async function checkOutput({ out, run, terminal }, mode) {
  assert.equal(run.status, 0, terminal);
  const summary = JSON.parse(readFileSync(join(out, 'summary.json'), 'utf8'));
  assert.equal(summary.mode, mode, terminal);
  assert.deepEqual(summary.problems, []);
  assert.ok(summary.ok);
  const index = readFileSync(join(out, 'index.html'), 'utf8');
  const kinds = new Set();
  let pictures = 0;
  for (const step of summary.steps) {
    assert.equal(step.status, step.expected, step.label);
    // One terminal line per step, with its status and time.
    const label = step.label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    assert.match(terminal, new RegExp(`^ +${step.n} ${label} +${step.status} +\\d+ ms`, 'm'));
    assert.ok(index.includes(`href="${step.receipt}"`), `index.html links ${step.receipt}`);
    const receipt = JSON.parse(readFileSync(join(out, step.receipt), 'utf8'));
    kinds.add(step.kind);
    if (step.kind === 'cad.hello') {
      assert.equal(receipt.payload.writeEnabled, true);
      continue;
    }
    if (step.kind === 'extraction') {
      checkExtraction(out, step, receipt, index);
      continue;
    }
    assert.equal(receipt.status, step.status, step.receipt);
    assert.match(receipt.commandId, /^cmd_/);
    if (receipt.capture) {
      const file = join(out, step.picture);
      const png = decodePng(file);
      assert.deepEqual([png.width, png.height], [receipt.capture.width, receipt.capture.height], step.picture);
      assert.ok(png.colours > 1, `${step.picture} shows more than its background`);
      assert.equal(createHash('sha256').update(readFileSync(file)).digest('hex'), receipt.capture.sha256);
      assert.ok(index.includes(`src="${step.picture}"`), `index.html shows ${step.picture}`);
      pictures++;
    }
  }
  for (const kind of ['cad.hello', 'archicad', 'query', 'capture', 'export_model', 'undo', 'restore_snapshot', 'extraction']) {
    assert.ok(kinds.has(kind), `a ${kind} step ran`);
  }
  assert.ok(pictures >= 2);

  const glb = readFileSync(join(out, 'model.glb'));
  assert.equal(glb.toString('latin1', 0, 4), 'glTF');
  assert.equal(glb.readUInt32LE(4), 2);
  assert.equal(glb.readUInt32LE(8), glb.length);
  const report = await validateGlb(glb);
  assert.equal(report.issues.numErrors, 0, JSON.stringify(report.issues.messages));
  if (mode === 'chromium') assert.ok(decodePng(join(out, 'page.png')).colours > 1);
  assert.ok(readFileSync(join(out, 'logs', 'korvane.log'), 'utf8').includes('WebAppPalette: '));
  rmSync(out, { recursive: true, force: true });
}

test('the demo in headless Chromium', async () => {
  const result = runDemo({});
  const fellBack = /Chromium could not be started/.test(result.terminal);
  if (fellBack && process.env.CI) assert.fail(`CI has no Chromium to run the demo in:\n${result.terminal}`);
  await checkOutput(result, fellBack ? 'line' : 'chromium');
});

test('where Chromium cannot start, the demo says so in one line and runs the scripted page', async () => {
  const result = runDemo({ CHROMIUM_PATH: join(tmpdir(), 'no-chromium-here') });
  assert.equal(result.terminal.match(/Chromium could not be started.*scripted page/g)?.length, 1, result.terminal);
  assert.ok(!existsSync(join(result.out, 'page.png')));
  await checkOutput(result, 'line');
});
