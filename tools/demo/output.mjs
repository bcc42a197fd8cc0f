// index.html of the demo's output folder: every step side by side with its status, time,
// picture, model or extraction (its picture and mask), and its receipt.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const escape = (text) => String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

const image = (src, alt) => `<img src="${escape(src)}" alt="${escape(alt)}">`;

function extraction(step) {
  const { picture, mask } = step.extraction;
  return `<div class="pair">${image(picture, `${step.label}: the picture`)}${mask ? image(mask, `${step.label}: its mask`) : ''}</div>
  <p><a href="${escape(picture)}">${escape(picture)}</a>${mask ? `, <a href="${escape(mask)}">${escape(mask)}</a>` : ''}</p>`;
}

function card(step, out) {
  const receipt = readFileSync(join(out, step.receipt), 'utf8');
  const media = step.picture ? image(step.picture, step.label)
    : step.model ? `<p><a href="model.glb">model.glb</a>, ${step.model.bytes} bytes; glTF validator:
        ${step.model.errors} errors, ${step.model.warnings} warnings (<a href="model-validation.json">report</a>)</p>`
      : step.extraction ? extraction(step) : '';
  return `<section class="${step.ok ? 'ok' : 'bad'}">
  <h2>${step.n}. ${escape(step.label)}</h2>
  <p class="status">${escape(step.status)}${step.ok ? '' : ` (expected ${escape(step.expected)})`} · ${step.ms} ms</p>
  <p>${escape(step.detail)}</p>
  ${media}
  <details><summary><a href="${escape(step.receipt)}">${escape(step.receipt)}</a></summary><pre>${escape(receipt)}</pre></details>
</section>`;
}

export function writeIndex(out, summary) {
  const page = existsSync(join(out, 'page.png'))
    ? '<section class="ok wide"><h2>The palette\'s page in Chromium</h2><img src="page.png" alt="the demo page"></section>' : '';
  const problems = summary.problems.map((p) => `<li>${escape(p)}</li>`).join('');
  writeFileSync(join(out, 'index.html'), `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>KOR\\VANE demo</title>
<style>
  body { font: 14px system-ui, sans-serif; margin: 24px; background: #f4f4f2; color: #222; }
  main { display: grid; grid-template-columns: repeat(auto-fill, minmax(360px, 1fr)); gap: 16px; }
  section { background: #fff; border-radius: 6px; padding: 12px 16px; border-top: 4px solid #3a7; }
  section.bad { border-top-color: #c33; }
  section.wide { grid-column: 1 / -1; }
  h2 { font-size: 16px; margin: 4px 0; }
  .status { color: #555; }
  img { max-width: 100%; border: 1px solid #ddd; }
  .pair { display: grid; grid-template-columns: 1fr 1fr; gap: 6px; }
  pre { max-height: 320px; overflow: auto; font-size: 11px; background: #f8f8f8; padding: 8px; }
</style></head>
<body>
<h1>KOR\\VANE demo: ${summary.ok ? 'every step ended as it should' : 'some steps did not end as they should'}</h1>
<p>Page played ${summary.mode === 'chromium' ? 'in headless Chromium' : 'by the scripted page (no browser)'};
  ${summary.steps.length} steps. Logs: <a href="logs/korvane.log">korvane.log</a>,
  <a href="logs/production-build.log">production-build.log</a>.</p>
${problems ? `<ul>${problems}</ul>` : ''}
<main>
${summary.steps.map((s) => card(s, out)).join('\n')}
${page}
</main>
</body></html>
`);
}
