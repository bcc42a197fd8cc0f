// The demo web application in the palette: it talks to the add-on only through
// window.korvaneCadBridge and the 'korvane-cad-message' events, and to its backend by fetch.
import { runDemo } from './steps.js';

const state = document.querySelector('#state');
const list = document.querySelector('#steps');

const bridge = {
  post: (text) => window.korvaneCadBridge.postMessage(text),
  onMessage: (listener) => window.addEventListener('korvane-cad-message', (e) => listener(e.detail)),
  signIn: (token) => window.korvane.onAuthToken(token),
  requestExtract: (options) => window.korvane.requestExtract(options),
  onPageAction: (listener) => window.addEventListener('message', (e) => { if (e.data?.action) listener(e.data); }),
};

async function answer(response) {
  const json = await response.json();
  if (!response.ok) throw new Error(json.error || `the backend answered ${response.status}`);
  return json;
}

const backend = {
  post: (path, body) => fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body) }).then(answer),
  get: (path) => fetch(path).then(answer),
};

const show = {
  step(record) {
    const item = document.createElement('li');
    item.className = record.status === record.expected ? 'ok' : 'bad';
    const title = document.createElement('b');
    title.textContent = record.label;
    const status = document.createElement('span');
    status.textContent = `${record.status} · ${record.ms} ms`;
    const detail = document.createElement('p');
    detail.textContent = record.detail;
    item.append(title, status, detail);
    const sources = record.picture ? [`data:image/png;base64,${record.picture.base64}`] : record.images ?? [];
    for (const source of sources) {
      const img = document.createElement('img');
      img.src = source;
      img.alt = record.label;
      item.append(img);
    }
    list.append(item);
    state.textContent = `Running: ${record.label}`;
  },
};

// The add-on installs the bridge after the page has loaded; it retries for five seconds.
async function bridgeReady(ms = 15000) {
  for (const start = Date.now(); !window.korvaneCadBridge; ) {
    if (Date.now() - start > ms) throw new Error('the CAD bridge did not appear');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

try {
  await bridgeReady();
  state.textContent = 'Connected';
  const summary = await runDemo({ bridge, backend, show });
  state.textContent = summary.ok ? 'Done: every step ended as it should' : 'Done, with steps that did not end as they should';
} catch (e) {
  state.textContent = `Stopped: ${e.message}`;
  await backend.post('/api/done', { problems: [e.message] }).catch(() => {});
}
