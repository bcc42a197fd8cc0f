// The demo's backend, as the web application's server would be: it turns the page's step
// names into signed commands (with the build's key, which only the backend holds), takes
// the model that the add-on uploads on a loopback port and the view extraction it uploads
// to the build's backend address (through the proxy of api-proxy.mjs), keeps what the page
// reports and writes the output folder. The page reaches it under its own origin (/api/...).
import { createServer } from 'node:http';
import { randomBytes, randomUUID, sign } from 'node:crypto';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApiProxy } from './api-proxy.mjs';
import { writeIndex } from './output.mjs';

const b64url = (data) => Buffer.from(data).toString('base64url');
const MAX_MODEL_BYTES = 50 * 1024 * 1024;
// The add-on caps each Base64 text of an extraction at 10 MiB; the rest is a little JSON.
const MAX_EXTRACTION_BYTES = 2 * 10 * 1024 * 1024 + 65536;

const ROOM = [{ x: 12, y: 1 }, { x: 15, y: 1 }, { x: 15, y: 4 }, { x: 12, y: 4 }];
const TERRACE = [{ x: 12, y: -2 }, { x: 15, y: -2 }, { x: 15, y: 1 }, { x: 12, y: 1 }];

function walls(corners, height) {
  return corners.map((from, i) => {
    const to = corners[(i + 1) % corners.length];
    return { begCoordinate: from, endCoordinate: to, height, thickness: 0.2 };
  });
}

// What each step of the page asks for, as the body of a signed command. The walls and the
// slab are two steps of one plan (an action carries one Tapir write), so one undo takes
// both back.
const PLAN = 'garden-room';
const planStep = (stepId) => ({ planId: PLAN, stepId, snapshotPolicy: 'none', timeBudgetMs: 20000,
  scope: { ids: [], categories: [], fromPlans: [] } });

const COMMANDS = {
  walls: () => ({ ...planStep('walls'), kind: 'archicad', summary: 'Garden room: four walls',
    commands: [{ api: 'tapir', name: 'CreateWalls', parameters: { wallsData: walls(ROOM, 2.6) } }] }),
  slab: () => ({ ...planStep('slab'), kind: 'archicad', summary: 'Garden room: a floor slab',
    commands: [{ api: 'tapir', name: 'CreateSlabs', parameters: { slabsData: [
      { level: 0, thickness: 0.2, floorIndex: 0, polygonCoordinates: ROOM }] } }] }),
  query: ({ created }) => ({ kind: 'query', summary: 'List the garden room\'s elements',
    commands: [{ api: 'tapir', name: 'GetDetailsOfElements',
      parameters: { elements: created.map((guid) => ({ elementId: { guid } })) } }], timeBudgetMs: 10000 }),
  capture3d: () => ({ kind: 'capture', summary: 'The house from the south-east', view: '3d', angle: 'iso_se',
    zoomTo: [], level: null, maxDimension: 1024, format: 'png', timeBudgetMs: 20000 }),
  capturePlan: () => ({ kind: 'capture', summary: 'The ground floor plan', view: 'plan', angle: null,
    zoomTo: [], level: 'Ground Floor', maxDimension: 1024, format: 'png', timeBudgetMs: 20000 }),
  export: ({ modelId, uploadUrl }) => ({ kind: 'export_model', summary: 'Send the model to the backend',
    modelId, uploadUrl, maxBytes: MAX_MODEL_BYTES, timeBudgetMs: 60000 }),
  snapshot: () => ({ kind: 'archicad', summary: 'Add a terrace, with a snapshot of the project first',
    commands: [{ api: 'tapir', name: 'CreateSlabs', parameters: { slabsData: [
      { level: 0, thickness: 0.15, floorIndex: 0, polygonCoordinates: TERRACE }] } }],
    snapshotPolicy: 'before_action', timeBudgetMs: 20000, scope: null }),
  restore: ({ snapshotId }) => ({ kind: 'restore_snapshot', summary: 'Back to the project before the terrace',
    snapshotId, acceptLostEdits: null }),
  undo: () => ({ kind: 'undo', summary: 'Take the garden room back', target: { planId: PLAN } }),
};

export async function startBackend({ out, signingKey, keyId, say, tlsFolder }) {
  const pem = signingKey ? readFileSync(signingKey) : null;
  const steps = [];
  let done;
  const finished = new Promise((resolve) => { done = resolve; });
  const models = new Map();  // modelId -> { bytes, report }
  const extractions = new Map();  // extractionId -> what was stored
  let signInToken = null;  // the one the page was given to hand to the add-on
  for (const name of ['receipts', 'pictures', 'model.glb', 'model-validation.json', 'summary.json', 'index.html',
    'page.png']) rmSync(join(out, name), { recursive: true, force: true });
  mkdirSync(join(out, 'receipts'), { recursive: true });
  mkdirSync(join(out, 'pictures'), { recursive: true });

  const receiver = await startModelReceiver(async (modelId, bytes) => {
    writeFileSync(join(out, 'model.glb'), bytes);
    const report = await validateGlb(bytes);
    writeFileSync(join(out, 'model-validation.json'), `${JSON.stringify(report, null, 2)}\n`);
    models.set(modelId, { bytes: bytes.length, report });
  });
  const api = await startApiProxy(tlsFolder, extractionReceiver(() => signInToken, (picture, mask, metadata) => {
    const id = randomUUID();
    const stored = { id, picture: 'pictures/extract.jpg', bytes: picture.bytes.length, ...picture.size,
      mask: null, metadata, at: new Date().toISOString() };
    writeFileSync(join(out, stored.picture), picture.bytes);
    if (mask) {
      stored.mask = 'pictures/extract-mask.png';
      stored.maskBytes = mask.bytes.length;
      stored.maskWidth = mask.size.width;
      stored.maskHeight = mask.size.height;
      writeFileSync(join(out, stored.mask), mask.bytes);
    }
    extractions.set(id, stored);
    return stored;
  }));

  function signCommand(step, { host, document, context }) {
    const build = COMMANDS[step];
    if (!build) return { status: 404, json: { error: `no step ${step}` } };
    if (!pem) return { status: 503, json: { error: 'this build was given its key; the backend has no private key to sign with' } };
    const modelId = randomUUID();
    // A card action has no plan; the steps of a plan name theirs.
    const command = { commandId: `cmd_${randomUUID()}`, planId: null, stepId: null,
      ...build({ ...context, modelId, uploadUrl: `${receiver.url}/models/${modelId}.glb` }) };
    const seconds = Math.floor(Date.now() / 1000);
    const claims = { v: 1, typ: 'cad.command', iat: seconds, exp: seconds + 120, host, document: { id: document.id }, command };
    const input = `${b64url(JSON.stringify({ alg: 'ES256', kid: keyId, typ: 'kvn-cad+jws' }))}.${b64url(JSON.stringify(claims))}`;
    const signature = sign('sha256', Buffer.from(input), { key: pem, dsaEncoding: 'ieee-p1363' });
    return { status: 200, json: { token: `${input}.${b64url(signature)}`, command } };
  }

  // One finished step of the page: its line in the terminal, its receipt and picture on disk.
  function record(step) {
    const n = steps.length + 1;
    const file = `receipts/${String(n).padStart(2, '0')}-${step.name}.json`;
    writeFileSync(join(out, file), `${JSON.stringify(step.receipt, null, 2)}\n`);
    const entry = { n, name: step.name, label: step.label, kind: step.kind, status: step.status,
      expected: step.expected, ok: step.status === step.expected, ms: step.ms, detail: step.detail || '', receipt: file };
    if (step.picture) {
      entry.picture = `pictures/${step.picture.name}`;
      writeFileSync(join(out, entry.picture), Buffer.from(step.picture.base64, 'base64'));
    }
    if (step.model) entry.model = step.model;
    if (step.extractionId && extractions.has(step.extractionId)) entry.extraction = extractions.get(step.extractionId);
    steps.push(entry);
    const status = entry.ok ? entry.status : `${entry.status} (expected ${entry.expected})`;
    const detail = entry.detail.length > 110 ? `${entry.detail.slice(0, 109)}…` : entry.detail;
    say(`  ${String(n).padStart(2)} ${entry.label.padEnd(42)} ${status.padEnd(10)} ${String(entry.ms).padStart(5)} ms  ${detail}`);
    return { status: 200, json: { n } };
  }

  const latest = () => [...extractions.values()].pop();
  return {
    // Where the add-on is to send its requests for the backend's address, and what it is to trust.
    proxyUrl: api.proxyUrl,
    caFile: api.caFile,
    // The page's problems once it says it is done.
    finished,
    // summary.json and index.html, with the problems the page and the driver saw.
    finish(mode, problems) {
      const ok = problems.length === 0 && steps.length > 0 && steps.every((s) => s.ok);
      const summary = { mode, ok, problems, steps };
      writeFileSync(join(out, 'summary.json'), `${JSON.stringify(summary, null, 2)}\n`);
      writeIndex(out, summary);
      return summary;
    },
    // The page's API: POST /api/command {step, host, document, context}, POST /api/step
    // {name, label, ...}, GET /api/models/<id>, POST /api/sign-in (a token for the add-on),
    // GET /api/extractions/latest, GET /api/extractions/<id>/<file> (the picture or mask,
    // as { status, type, bytes }), POST /api/done {problems}.
    handle(method, path, body) {
      if (method === 'POST' && path === '/api/command') return signCommand(body.step, body);
      if (method === 'POST' && path === '/api/step') return record(body);
      if (method === 'POST' && path === '/api/sign-in') {
        signInToken ??= randomBytes(32).toString('base64url');
        return { status: 200, json: { token: signInToken } };
      }
      if (method === 'GET' && path === '/api/extractions/latest') {
        return latest() ? { status: 200, json: latest() } : { status: 404, json: { error: 'no extraction arrived' } };
      }
      const file = method === 'GET' && /^\/api\/extractions\/([0-9a-f-]{36})\/(extract\.jpg|extract-mask\.png)$/.exec(path);
      if (file) {
        const stored = extractions.get(file[1]);
        const name = stored && (file[2] === 'extract.jpg' ? stored.picture : stored.mask);
        if (!name) return { status: 404, json: {} };
        return { status: 200, type: file[2].endsWith('.jpg') ? 'image/jpeg' : 'image/png', bytes: readFileSync(join(out, name)) };
      }
      if (method === 'POST' && path === '/api/done') {
        done(body.problems || []);
        return { status: 200, json: { steps: steps.length, ok: steps.every((s) => s.ok) } };
      }
      const model = method === 'GET' && /^\/api\/models\/([0-9a-f-]{36})$/.exec(path);
      if (model) return models.has(model[1]) ? { status: 200, json: models.get(model[1]) } : { status: 404, json: {} };
      return { status: 404, json: { error: `no ${method} ${path}` } };
    },
    close: () => Promise.all([receiver.close(), api.close()]),
  };
}

// Reads a request's body up to `most` bytes; null when it is longer (the rest is not read).
function readBody(request, most) {
  return new Promise((resolve, reject) => {
    const parts = [];
    let size = 0;
    request.on('data', (part) => {
      size += part.length;
      if (size > most) {
        request.pause();
        resolve(null);
      } else {
        parts.push(part);
      }
    });
    request.on('end', () => { if (size <= most) resolve(Buffer.concat(parts)); });
    request.on('error', reject);
  });
}

// The bytes of a data address of the given type, or null.
function dataBytes(text, type) {
  const head = `data:${type};base64,`;
  if (typeof text !== 'string' || !text.startsWith(head)) return null;
  const base64 = text.slice(head.length);
  return /^[A-Za-z0-9+/]*={0,2}$/.test(base64) && base64.length % 4 === 0 ? Buffer.from(base64, 'base64') : null;
}

// The pixel size from a JPEG's frame header (the first SOF marker), or null.
function jpegSize(bytes) {
  if (bytes.length < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  for (let at = 2; at + 9 < bytes.length;) {
    if (bytes[at] !== 0xff) return null;
    const marker = bytes[at + 1];
    if (marker === 0xff) { at++; continue; }
    const length = bytes.readUInt16BE(at + 2);
    const frame = marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker);
    if (frame) return { width: bytes.readUInt16BE(at + 7), height: bytes.readUInt16BE(at + 5) };
    at += 2 + length;
  }
  return null;
}

// The pixel size from a PNG's header chunk, or null.
function pngSize(bytes) {
  if (bytes.length < 24 || bytes.toString('hex', 0, 8) !== '89504e470d0a1a0a' || bytes.toString('latin1', 12, 16) !== 'IHDR') {
    return null;
  }
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

// The backend's "/extractions-upload", as the add-on sends it: a POST of JSON with the
// page's sign-in token as a bearer token; the picture a JPEG and the mask a PNG or null,
// as data addresses, and the metadata saying whether a mask came. Answers 200 with the
// extraction's id once `store(picture, mask, metadata)` has kept it.
function extractionReceiver(currentToken, store) {
  return async (request, response) => {
    const answer = (status, json) => {
      response.writeHead(status, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(json));
    };
    const { pathname } = new URL(request.url, 'https://api.korvane.example');
    if (pathname !== '/extractions-upload') return answer(404, { error: 'no such address' });
    if (request.method !== 'POST') return answer(405, { error: 'POST an extraction here' });
    const token = currentToken();
    if (!token || request.headers.authorization !== `Bearer ${token}`) return answer(401, { error: 'not signed in' });
    if (!/^application\/json(;|$)/.test(request.headers['content-type'] || '')) {
      return answer(415, { error: 'an application/json body is expected' });
    }
    const body = await readBody(request, MAX_EXTRACTION_BYTES).catch(() => null);
    if (body === null) {
      answer(413, { error: 'the extraction is too large' });
      return request.destroy();
    }
    let upload;
    try {
      upload = JSON.parse(body.toString('utf8'));
    } catch {
      return answer(400, { error: 'the body is not JSON' });
    }
    const jpeg = dataBytes(upload?.viewport, 'image/jpeg');
    const png = upload?.mask === null ? null : dataBytes(upload?.mask, 'image/png');
    const picture = jpeg && { bytes: jpeg, size: jpegSize(jpeg) };
    const mask = png && { bytes: png, size: pngSize(png) };
    const metadata = upload?.metadata;
    if (!picture?.size) return answer(400, { error: 'the viewport is not a JPEG data address' });
    if (upload.mask !== null && !mask?.size) return answer(400, { error: 'the mask is neither null nor a PNG data address' });
    if (typeof metadata !== 'object' || metadata === null || metadata.hasMask !== (mask !== null)) {
      return answer(400, { error: 'the metadata is missing or says otherwise of the mask' });
    }
    const stored = store(picture, mask, metadata);
    return answer(200, { extractionId: stored.id });
  };
}

// The loopback receiver of export_model: PUT /models/<modelId>.glb, a model/gltf-binary
// body of at most MAX_MODEL_BYTES, within 60 s.
function startModelReceiver(onModel) {
  const server = createServer(async (request, response) => {
    const answer = (status, text) => { response.writeHead(status, { 'Content-Type': 'text/plain' }); response.end(text); };
    const match = /^\/models\/([0-9a-f-]{36})\.glb$/.exec(request.url);
    if (request.method !== 'PUT' || !match) return answer(404, 'no such address');
    if (request.headers['content-type'] !== 'model/gltf-binary') return answer(415, 'a model/gltf-binary body is expected');
    const bytes = await readBody(request, MAX_MODEL_BYTES).catch(() => null);
    if (bytes === null) {
      answer(413, 'too large');
      return request.destroy();
    }
    await onModel(match[1], bytes);
    return answer(201, 'stored');
  });
  server.requestTimeout = 60000;
  server.headersTimeout = 10000;
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve({
      url: `http://127.0.0.1:${server.address().port}`,
      close: () => new Promise((done) => server.close(done)),
    }));
  });
}

// The Khronos validator's report of a .glb: its counts of errors, warnings, infos and hints.
export async function validateGlb(bytes) {
  const { default: validator } = await import('gltf-validator');
  try {
    return await validator.validateBytes(new Uint8Array(bytes), { uri: 'model.glb', format: 'glb', maxIssues: 100 });
  } catch (e) {
    return { issues: { numErrors: 1, messages: [{ code: 'VALIDATOR_FAILED', message: String(e) }] } };
  }
}
