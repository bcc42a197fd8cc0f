// The demo page without a browser (where Chromium cannot start): it answers the add-on's
// loads as a page would and runs the same steps as the page in Chromium, calling
// window.korvane's postCadMessage over the line protocol and hearing the bridge's events.
import { runDemo } from './app/steps.js';

export async function playScripted(peer, backend) {
  peer.on('loadingState', (e) => { if (e.loading) peer.send({ op: 'loaded' }); });
  const ready = peer.next((e) => e.event === 'dispatch' && e.detail?.payload?.event === 'bridge.ready', 'bridge.ready', 15000);
  const bridge = {
    post: (text) => peer.call('postCadMessage', text),
    onMessage: (listener) => peer.on('dispatch', (e) => { if (e.name === 'korvane-cad-message') listener(e.detail); }),
    signIn: (token) => peer.call('onAuthToken', token),
    requestExtract: (options) => peer.call('requestExtract', options),
    onPageAction: (listener) => peer.on('postMessage', (e) => listener(e.data)),
  };
  peer.start();
  await ready;
  return runDemo({ bridge, backend });
}
