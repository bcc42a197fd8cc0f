// The page's side of the `hostsim page` line protocol: one JSON object per line each way,
// ops out (loaded, navigate, newTab, call, run, quit) and the add-on's events in. Nothing
// is read before start(), so listeners set up in the meantime miss no event.
import { createInterface } from 'node:readline';

export class LinePeer {
  constructor(input = process.stdin, output = process.stdout) {
    this.input = input;
    this.output = output;
    this.listeners = new Map();
    this.waiters = [];
    this.nextId = 0;
    this.errors = [];
    this.closed = new Promise((resolve) => { this.onClosed = resolve; });
  }

  start() {
    createInterface({ input: this.input }).on('line', (line) => this.receive(line)).on('close', () => this.onClosed());
  }

  receive(line) {
    let event;
    try {
      event = JSON.parse(line);
    } catch {
      this.errors.push(`not a JSON line from the host: ${line.slice(0, 200)}`);
      return;
    }
    if (event.event === 'error') this.errors.push(event.message);
    for (const w of [...this.waiters]) {
      if (w.test(event)) {
        this.waiters.splice(this.waiters.indexOf(w), 1);
        w.resolve(event);
      }
    }
    for (const listener of this.listeners.get(event.event) || []) listener(event);
    if (event.event === 'closed') this.onClosed();
  }

  send(op) {
    this.output.write(`${JSON.stringify(op)}\n`);
  }

  on(name, listener) {
    if (!this.listeners.has(name)) this.listeners.set(name, []);
    this.listeners.get(name).push(listener);
  }

  // The next event that passes the test; rejects after `ms`.
  next(test, what, ms = 30000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(waiter), 1);
        reject(new Error(`the host sent no ${what} within ${ms} ms`));
      }, ms);
      const waiter = { test, resolve: (e) => { clearTimeout(timer); resolve(e); } };
      this.waiters.push(waiter);
    });
  }

  // Calls a function of window.korvane; resolves with the add-on's answer.
  async call(fn, ...arg) {
    const id = ++this.nextId;
    const answer = this.next((e) => e.event === 'answer' && e.id === id, `answer to ${fn}`);
    this.send(arg.length ? { op: 'call', function: fn, arg: arg[0], id } : { op: 'call', function: fn, id });
    return (await answer).result;
  }

  // Asks the add-on's navigation filter; resolves with its decision.
  async navigate(url) {
    const decision = this.next((e) => e.event === 'navigation' && e.url === url, `decision on ${url}`);
    this.send({ op: 'navigate', url });
    return (await decision).allowed;
  }
}
