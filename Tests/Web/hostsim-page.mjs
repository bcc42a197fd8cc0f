// Plays the web application against `hostsim page` over its JSON lines: the page loads,
// hears bridge.ready, reads status, snapshot and selection over protocol 1, greets the
// write host and runs a signed query over protocol 2.1, and receives its receipt. Given a
// number of elements, the host opens a generated project of that size and the page also
// runs a signed modelling step on it.
//   node hostsim-page.mjs <hostsim> <module> <signing key PEM or ""> <key id> [<elements>]
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { randomBytes, randomUUID, sign } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';

const [hostsim, module, pemPath, keyId, elements] = process.argv.slice(2);
const folder = mkdtempSync(join(tmpdir(), 'korvane-hostsim-page-'));
const child = spawn(hostsim, ['page', '--module', module, ...(elements ? ['--generate', elements] : [])], {
  env: { ...process.env, APPDATA: folder, LOCALAPPDATA: folder, USERPROFILE: folder },
  stdio: ['pipe', 'pipe', 'pipe'],
});
process.on('exit', () => rmSync(folder, { recursive: true, force: true }));
let stderr = '';
child.stderr.on('data', (d) => { stderr += d; });

const events = [];
const waiters = [];
createInterface({ input: child.stdout }).on('line', (line) => {
  const event = JSON.parse(line);  // every line of standard output is one JSON object
  events.push(event);
  for (const w of [...waiters]) if (w.test(event)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(event); }
});

function next(test, what, ms = 10000) {
  const found = events.find((e) => !e.taken && test(e));
  if (found) { found.taken = true; return Promise.resolve(found); }
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${what}; stderr:\n${stderr}`)), ms);
    waiters.push({ test, resolve: (e) => { clearTimeout(timer); e.taken = true; resolve(e); } });
  });
}
const send = (line) => child.stdin.write(JSON.stringify(line) + '\n');
const cad = (type) => next((e) => e.event === 'dispatch' && e.name === 'korvane-cad-message' && e.detail.type === type, type);
let callId = 0;
async function post(text) {
  const id = ++callId;
  send({ op: 'call', function: 'postCadMessage', arg: text, id });
  return (await next((e) => e.event === 'answer' && e.id === id, `answer ${id}`)).result;
}
const iso = (ms) => new Date(ms).toISOString().replace(/\.\d{3}Z$/, 'Z');
const b64url = (data) => Buffer.from(data).toString('base64url');

try {
  await next((e) => e.event === 'ready', 'ready', 120000);  // a generated project is made first
  const nav = await next((e) => e.event === 'navigation', 'navigation');
  assert.equal(nav.allowed, true);
  assert.match(nav.url, /^https:\/\/app\.korvane\.example\/\?embed=archicad&v=/);
  send({ op: 'loaded' });
  const ready = await cad('cad.event');
  assert.equal(ready.detail.payload.event, 'bridge.ready');
  const bridge = ready.detail.host.bridgeInstanceId;
  const documentId = ready.detail.document.id;

  for (const [type, result] of [['cad.status.request', 'cad.status.result'],
    ['cad.snapshot.request', 'cad.snapshot.result'], ['cad.selection.request', 'cad.selection.result']]) {
    const now = Date.now();
    const request = { v: 1, type, id: randomUUID(), issuedAt: iso(now), expiresAt: iso(now + 20000),
      host: { bridgeInstanceId: bridge, kind: 'archicad' }, document: { id: documentId, revision: null }, payload: {} };
    assert.equal(await post(JSON.stringify(request)), true, type);
    const answer = await cad(result);
    assert.equal(answer.detail.id, request.id);
  }

  const envelope = (type, rest) => {
    const now = Date.now();
    return { v: 2, type, id: randomUUID(), issuedAt: new Date(now).toISOString(),
      expiresAt: new Date(now + 20000).toISOString(), nonce: randomBytes(32).toString('hex'), ...rest };
  };
  assert.equal(await post(JSON.stringify(envelope('cad.hello', { payload: { minor: 1 } }))), true);
  const hello = await cad('cad.hello.result');
  const host = hello.detail.host;
  assert.equal(host.bridgeInstanceId, bridge);
  assert.match(host.sessionId, /^ac-[0-9a-f]{32}$/);

  // Signs the command for the document, posts it and answers its receipt's payload.
  let document = hello.detail.document;
  async function run(command) {
    const commandId = `cmd_${randomUUID()}`;
    const seconds = Math.floor(Date.now() / 1000);
    const claims = { v: 1, typ: 'cad.command', iat: seconds, exp: seconds + 120, host, document: { id: document.id },
      command: { commandId, planId: null, stepId: null, timeBudgetMs: 10000, ...command } };
    const signingInput = `${b64url(JSON.stringify({ alg: 'ES256', kid: keyId, typ: 'kvn-cad+jws' }))}.${b64url(JSON.stringify(claims))}`;
    const signature = sign('sha256', Buffer.from(signingInput), { key: readFileSync(pemPath), dsaEncoding: 'ieee-p1363' });
    const token = `${signingInput}.${b64url(signature)}`;
    assert.equal(await post(JSON.stringify(envelope('cad.command', { host, document, payload: { token } }))), true);
    send({ op: 'run', ms: 200 });
    const receipt = (await cad('cad.receipt')).detail.payload;
    assert.equal(receipt.commandId, commandId);
    document = { id: document.id, revision: receipt.documentRevisionAfter ?? document.revision };
    return receipt;
  }

  if (!pemPath) {
    console.log('hostsim page: hello answered; the build was given its key, so no signed command was sent');
  } else {
    const query = await run({ kind: 'query', commands: [{ api: 'tapir', name: 'GetAllElements', parameters: {} }],
      summary: 'List the elements' });
    assert.equal(query.status, 'succeeded', JSON.stringify(query));
    if (elements) {
      const step = await run({ kind: 'archicad', summary: 'one wall', snapshotPolicy: 'none', scope: null,
        commands: [{ api: 'tapir', name: 'CreateWalls', parameters: { wallsData: [{ begCoordinate: { x: -10, y: 0 },
          endCoordinate: { x: -5, y: 0 }, height: 3, thickness: 0.2 }] } }] });
      assert.equal(step.status, 'succeeded', JSON.stringify(step));
      assert.match(step.message, /created 1, modified 0, deleted 0$/);
      assert.match(stderr, new RegExp(`opened .*Generated ${elements}\\.pln \\(${elements} elements\\)`));
    }
  }
  send({ op: 'quit' });
  await next((e) => e.event === 'closed', 'closed');
  const code = await new Promise((resolve) => child.on('exit', resolve));
  assert.equal(code, 0, stderr);
  assert.equal(events.filter((e) => e.event === 'error').length, 0, JSON.stringify(events.filter((e) => e.event === 'error')));
  console.log('1 passed, 0 failed');
} catch (e) {
  console.error(e.stack || String(e));
  console.error('events:', JSON.stringify(events.slice(-10), null, 1));
  child.kill();
  console.log('0 passed, 1 failed');
  process.exit(1);
}
