// How the add-on reaches the demo's backend at the build's own address: a CONNECT proxy on
// loopback that terminates TLS for api.korvane.example with a certificate of a throw-away
// CA made for this run by the openssl command. hostsim demo hands the add-on the proxy
// (https_proxy) and the CA (SSL_CERT_FILE). The CA may sign for api.korvane.example alone,
// its key is deleted once the one certificate is signed, and the proxy tunnels nowhere else.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createServer as createTlsHttpServer } from 'node:https';
import { join } from 'node:path';

export const API_HOST = 'api.korvane.example';
const SOCKET_IDLE_MS = 120000;

// The CA's certificate and the server's key and certificate, in `folder` (made private).
function makeCertificates(folder) {
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  const file = (name) => join(folder, name);
  writeFileSync(file('req.cnf'), '[req]\ndistinguished_name=dn\n[dn]\n');
  const openssl = (...args) => {
    try {
      execFileSync('openssl', ['req', '-config', file('req.cnf'), '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256',
        '-nodes', '-days', '1', ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
    } catch (e) {
      throw new Error(`openssl could not make the demo's certificates: ${String(e.stderr || e.message).trim().split('\n').pop()}`);
    }
  };
  openssl('-x509', '-keyout', file('ca.key'), '-out', file('ca.pem'), '-subj', '/CN=KORVANE demo CA (this run only)',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign',
    '-addext', `nameConstraints=critical,permitted;DNS:${API_HOST}`);
  openssl('-keyout', file('api.key'), '-out', file('api.pem'), '-subj', `/CN=${API_HOST}`,
    '-CA', file('ca.pem'), '-CAkey', file('ca.key'), '-addext', 'basicConstraints=critical,CA:FALSE',
    '-addext', `subjectAltName=DNS:${API_HOST}`, '-addext', 'extendedKeyUsage=serverAuth');
  unlinkSync(file('ca.key'));
  return { caFile: file('ca.pem'), key: readFileSync(file('api.key')), cert: readFileSync(file('api.pem')) };
}

// Starts the proxy; `handler(request, response)` answers what reaches https://api.korvane.example.
// Resolves with { proxyUrl, caFile, close() }.
export async function startApiProxy(folder, handler) {
  const { caFile, key, cert } = makeCertificates(folder);
  const api = createTlsHttpServer({ key, cert, requestTimeout: SOCKET_IDLE_MS, headersTimeout: 10000 }, handler);
  const sockets = new Set();
  const proxy = createServer((request, response) => {
    response.writeHead(405, { 'Content-Type': 'text/plain' });
    response.end(`this proxy only tunnels to ${API_HOST}:443\n`);
  });
  proxy.on('connect', (request, socket, head) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => socket.destroy());
    socket.setTimeout(SOCKET_IDLE_MS, () => socket.destroy());
    if (request.url !== `${API_HOST}:443`) {
      socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    socket.write('HTTP/1.1 200 Connection Established\r\n\r\n');
    if (head.length > 0) socket.unshift(head);
    api.emit('connection', socket);
  });
  await new Promise((resolve, reject) => {
    proxy.once('error', reject);
    proxy.listen(0, '127.0.0.1', resolve);
  });
  return {
    proxyUrl: `http://127.0.0.1:${proxy.address().port}`,
    caFile,
    close: () => new Promise((done) => {
      for (const socket of sockets) socket.destroy();
      proxy.close(() => {
        api.close();
        rmSync(folder, { recursive: true, force: true });
        done();
      });
    }),
  };
}
