// The demo's backend, as the web application's server would be: it turns the page's step
// names into signed commands (with the build's key, which only the backend holds), takes
// the model that the add-on uploads on a loopback port, keeps what the page reports and
// writes the output folder. The page reaches it under its own origin (/api/...).
import { createServer } from 'node:http';
import { randomUUID, sign } from 'node:crypto';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { writeIndex } from './output.mjs';

const b64url = (data) => Buffer.from(data).toString('base64url');
const MAX_MODEL_BYTES = 50 * 1024 * 1024;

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

export async function startBackend({ out, mode, signingKey, keyId, say }) {
  const pem = signingKey ? readFileSync(signingKey) : null;
  const steps = [];
  let done;
  const finished = new Promise((resolve) => { done = resolve; });
  const models = new Map();  // modelId -> { bytes, report }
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
    steps.push(entry);
    const status = entry.ok ? entry.status : `${entry.status} (expected ${entry.expected})`;
    const detail = entry.detail.length > 110 ? `${entry.detail.slice(0, 109)}…` : entry.detail;
    say(`  ${String(n).padStart(2)} ${entry.label.padEnd(42)} ${status.padEnd(10)} ${String(entry.ms).padStart(5)} ms  ${detail}`);
    return { status: 200, json: { n } };
  }

  return {
    // The page's problems once it says it is done.
    finished,
    // summary.json and index.html, with the problems the page and the driver saw.
    finish(problems) {
      const ok = problems.length === 0 && steps.length > 0 && steps.every((s) => s.ok);
      const summary = { mode, ok, problems, steps };
      writeFileSync(join(out, 'summary.json'), `${JSON.stringify(summary, null, 2)}\n`);
      writeIndex(out, summary);
      return summary;
    },
    // The page's API: POST /api/command {step, host, document, context}, POST /api/step
    // {name, label, ...}, GET /api/models/<id>, POST /api/done {problems}.
    handle(method, path, body) {
      if (method === 'POST' && path === '/api/command') return signCommand(body.step, body);
      if (method === 'POST' && path === '/api/step') return record(body);
      if (method === 'POST' && path === '/api/done') {
        done(body.problems || []);
        return { status: 200, json: { steps: steps.length, ok: steps.every((s) => s.ok) } };
      }
      const model = method === 'GET' && /^\/api\/models\/([0-9a-f-]{36})$/.exec(path);
      if (model) return models.has(model[1]) ? { status: 200, json: models.get(model[1]) } : { status: 404, json: {} };
      return { status: 404, json: { error: `no ${method} ${path}` } };
    },
    close: () => receiver.close(),
  };
}

// The loopback receiver of export_model: PUT /models/<modelId>.glb, a model/gltf-binary
// body of at most MAX_MODEL_BYTES, within 60 s.
function startModelReceiver(onModel) {
  const server = createServer((request, response) => {
    const answer = (status, text) => { response.writeHead(status, { 'Content-Type': 'text/plain' }); response.end(text); };
    const match = /^\/models\/([0-9a-f-]{36})\.glb$/.exec(request.url);
    if (request.method !== 'PUT' || !match) return answer(404, 'no such address');
    if (request.headers['content-type'] !== 'model/gltf-binary') return answer(415, 'a model/gltf-binary body is expected');
    const parts = [];
    let size = 0;
    request.on('data', (part) => {
      size += part.length;
      if (size > MAX_MODEL_BYTES) {
        answer(413, 'too large');
        request.destroy();
      } else {
        parts.push(part);
      }
    });
    request.on('end', async () => {
      if (size > MAX_MODEL_BYTES) return;
      await onModel(match[1], Buffer.concat(parts));
      answer(201, 'stored');
    });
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
