// The demo web application's run, the same in Chromium and in the scripted page: greet the
// add-on over bridge protocol 2.1, then for each step fetch a signed command from the
// backend, post it, collect what comes back (picture chunks, the receipt) and report it;
// last, sign in and ask for a view extraction, which the add-on uploads to the backend.
//   bridge:  { post(text) -> Promise, onMessage(listener(message)), signIn(token) -> Promise,
//              requestExtract(options text) -> Promise, onPageAction(listener({action, data})) }
//   backend: { post(path, body) -> Promise of JSON, get(path) -> Promise of JSON }
//   show:    { step(record) } for the page's own display (may do nothing)

const RECEIPT_MS = 90000;
const EXTRACTION_MS = 120000;

const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

function envelope(type, rest) {
  const now = Date.now();
  return { v: 2, type, id: crypto.randomUUID(), issuedAt: new Date(now).toISOString(),
    expiresAt: new Date(now + 20000).toISOString(), nonce: hex(crypto.getRandomValues(new Uint8Array(32))), ...rest };
}

function fromBase64(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

function toBase64(bytes) {
  let raw = '';
  for (let i = 0; i < bytes.length; i += 32768) raw += String.fromCharCode(...bytes.subarray(i, i + 32768));
  return btoa(raw);
}

// Messages from the add-on, waited for by a test on each; `subscribe(listener)` hears them.
class Inbox {
  constructor(subscribe) {
    this.messages = [];
    this.waiters = [];
    subscribe((message) => {
      const waiter = this.waiters.find((w) => w.test(message));
      if (waiter) {
        this.waiters.splice(this.waiters.indexOf(waiter), 1);
        waiter.resolve(message);
      } else {
        this.messages.push(message);
      }
    });
  }

  next(test, what, ms) {
    const at = this.messages.findIndex(test);
    if (at >= 0) return Promise.resolve(this.messages.splice(at, 1)[0]);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(waiter), 1);
        reject(new Error(`no ${what} within ${ms} ms`));
      }, ms);
      const waiter = { test, resolve: (m) => { clearTimeout(timer); resolve(m); } };
      this.waiters.push(waiter);
    });
  }

  // Every message that passes the test, taken out of the inbox.
  take(test) {
    const found = this.messages.filter(test);
    this.messages = this.messages.filter((m) => !test(m));
    return found;
  }
}

// The page's side of one bridge session: hello, signed commands and their receipts.
class Session {
  constructor(bridge, backend) {
    this.bridge = bridge;
    this.backend = backend;
    this.inbox = new Inbox((listener) => bridge.onMessage(listener));
  }

  async hello() {
    const hello = envelope('cad.hello', { payload: { minor: 1 } });
    await this.bridge.post(JSON.stringify(hello));
    const answer = await this.inbox.next((m) => m.type === 'cad.hello.result' || (m.type === 'cad.error' && m.requestId === hello.id),
      'hello result', 10000);
    if (answer.type !== 'cad.hello.result') throw new Error(`hello refused: ${answer.payload.code} ${answer.payload.message}`);
    this.host = answer.host;
    this.document = answer.document;
    return answer;
  }

  // Runs one step's signed command; answers its receipt and the picture its chunks carried.
  async command(step, context) {
    const { token, command } = await this.backend.post('/api/command', { step, host: this.host, document: this.document, context });
    const id = command.commandId;
    await this.bridge.post(JSON.stringify(envelope('cad.command', { host: this.host, document: this.document, payload: { token } })));
    const receipt = await this.inbox.next((m) => m.type === 'cad.receipt' && m.payload.commandId === id,
      `receipt of ${command.kind} ${id}`, RECEIPT_MS);
    if (receipt.payload.documentRevisionAfter) this.document = { ...this.document, revision: receipt.payload.documentRevisionAfter };
    const chunks = this.inbox.take((m) => m.type === 'cad.capture.chunk' && m.payload.commandId === id)
      .sort((a, b) => a.payload.index - b.payload.index);
    return { command, receipt: receipt.payload, picture: await assemble(chunks, receipt.payload.capture) };
  }
}

// The picture of a capture: its chunks in order, checked against the receipt's count and digest.
async function assemble(chunks, capture) {
  if (!capture) return null;
  if (chunks.length !== capture.chunks) throw new Error(`capture ${capture.captureId}: ${chunks.length} of ${capture.chunks} chunks`);
  const parts = chunks.map((c) => fromBase64(c.payload.data));
  const bytes = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) { bytes.set(p, at); at += p.length; }
  const digest = hex(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)));
  if (digest !== capture.sha256) throw new Error(`capture ${capture.captureId}: the picture's digest differs from the receipt's`);
  return bytes;
}

const describe = {
  model: (r) => r.message,
  query: (r) => {
    const details = r.output?.json?.results?.[0]?.response?.detailsOfElements ?? [];
    const types = {};
    for (const d of details) types[d.type] = (types[d.type] ?? 0) + 1;
    return `${details.length} elements (${Object.entries(types).map(([t, n]) => `${n} ${t}`).join(', ')}): ${r.message}`;
  },
  capture: (r) => (r.capture ? `${r.message}, ${r.capture.bytes} bytes in ${r.capture.chunks} chunk(s)` : r.message),
  export: (r, model) => (model
    ? `${r.message.replace(/\.$/, '')}; glTF validator: ${model.errors} errors, ${model.warnings} warnings` : r.message),
  other: (r) => r.message || '',
};

// The view extraction as the page starts it: it hands the add-on the sign-in token the
// upload needs, asks for the 3D view with its mask and follows the page actions of kind
// view to their outcome. Answers the step's record; the backend then holds the upload.
async function extract(bridge, backend, actions) {
  const { token } = await backend.post('/api/sign-in', {});
  if (!(await bridge.signIn(token))) throw new Error('the add-on did not take the sign-in token');
  const seen = [];
  const outcome = actions.next((a) => a.data?.kind === 'view' && ['extractionComplete', 'extractionError'].includes(a.action),
    'extraction outcome', EXTRACTION_MS);
  if (!(await bridge.requestExtract('{"includeMask":true}'))) throw new Error('the add-on refused the extraction');
  const end = await outcome;
  for (const a of actions.take((m) => m.data?.kind === 'view' && m.action === 'extractionProgress')) {
    seen.push(`${a.data.progress}% ${a.data.status}`);
  }
  if (end.action === 'extractionError') {
    return { status: 'failed', detail: end.data.error, receipt: { status: 'failed', progress: seen, error: end.data.error } };
  }
  const stored = await backend.get('/api/extractions/latest');
  const mask = stored.mask ? `, mask ${stored.maskWidth}x${stored.maskHeight} PNG (${stored.maskBytes} bytes)` : ', no mask';
  return { status: 'succeeded', extractionId: stored.id,
    detail: `${stored.width}x${stored.height} JPEG (${stored.bytes} bytes)${mask} at the backend`,
    receipt: { status: 'succeeded', progress: seen, upload: stored },
    images: [`/api/extractions/${stored.id}/extract.jpg`, ...(stored.mask ? [`/api/extractions/${stored.id}/extract-mask.png`] : [])] };
}

// The steps in order. Each names the backend's command, the receipt status it should end
// with, and what it hands to the steps after it.
export async function runDemo({ bridge, backend, show = { step() {} } }) {
  const session = new Session(bridge, backend);
  const pageActions = new Inbox((listener) => bridge.onPageAction(listener));
  const context = {};
  const problems = [];

  async function report(record) {
    show.step(record);
    await backend.post('/api/step', record);
  }

  async function step(name, label, { expected = 'succeeded', kind = 'other', picture } = {}) {
    const started = performance.now();
    try {
      const { command, receipt, picture: bytes } = await session.command(name, context);
      const ms = Math.round(performance.now() - started);
      const record = { name, label, kind: command.kind, status: receipt.status, expected, ms, receipt };
      let model;
      if (command.kind === 'export_model' && receipt.status === 'succeeded') {
        const stored = await backend.get(`/api/models/${command.modelId}`);
        model = { bytes: stored.bytes, errors: stored.report.issues.numErrors, warnings: stored.report.issues.numWarnings };
        record.model = model;
        if (model.errors !== 0) record.status = 'invalid model';
      }
      record.detail = describe[kind](receipt, model);
      if (bytes && picture) record.picture = { name: picture, base64: toBase64(bytes) };
      await report(record);
      return receipt;
    } catch (e) {
      problems.push(`${label}: ${e.message}`);
      await report({ name, label, kind: name, status: 'no receipt', expected, ms: Math.round(performance.now() - started),
        receipt: { error: e.message }, detail: e.message });
      return null;
    }
  }

  async function extraction(label) {
    const started = performance.now();
    const record = { name: 'extract', label, kind: 'extraction', expected: 'succeeded' };
    try {
      Object.assign(record, await extract(bridge, backend, pageActions));
    } catch (e) {
      problems.push(`${label}: ${e.message}`);
      Object.assign(record, { status: 'no outcome', receipt: { error: e.message }, detail: e.message });
    }
    await report({ ...record, ms: Math.round(performance.now() - started) });
  }

  async function hello(label) {
    const started = performance.now();
    const answer = await session.hello();
    const p = answer.payload;
    await report({ name: 'hello', label, kind: 'cad.hello', status: p.writeEnabled ? 'succeeded' : 'read only',
      expected: 'succeeded', ms: Math.round(performance.now() - started), receipt: answer,
      detail: `session ${answer.host.sessionId}, revision ${answer.document.revision}, snapshots ${p.snapshotState?.mode}` });
  }

  await hello('hello (bridge protocol 2.1)');
  const walls = await step('walls', 'garden room walls (archicad)', { kind: 'model' });
  const slab = await step('slab', 'garden room slab (archicad)', { kind: 'model' });
  context.created = [...(walls?.changed?.ids?.created ?? []), ...(slab?.changed?.ids?.created ?? [])];
  await step('query', 'list them (query)', { kind: 'query' });
  await step('capture3d', '3D view (capture)', { kind: 'capture', picture: '3d-view.png' });
  await step('capturePlan', 'floor plan (capture)', { kind: 'capture', picture: 'floor-plan.png' });
  await step('export', 'the model to the backend (export_model)', { kind: 'export' });
  const snapshot = await step('snapshot', 'a terrace after a snapshot (archicad)', { kind: 'model' });
  context.snapshotId = snapshot?.snapshot?.id;
  // The undo comes before the restore: a restore reopens the project, after which the
  // add-on refuses to undo what ran before it.
  await step('undo', 'take the garden room back (undo)');
  await step('restore', 'back to the snapshot (restore_snapshot)');
  await hello('hello again (the project was reopened)');
  await step('capture3d', '3D view after the restore (capture)', { kind: 'capture', picture: '3d-view-restored.png' });

  // hostsim demo keeps the 3D window in front, which the extraction takes; the captures
  // put back the window they found.
  await extraction('the 3D view with its mask (extraction)');

  return backend.post('/api/done', { problems });
}
