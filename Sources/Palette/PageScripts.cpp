/*
 * Holds the JavaScript texts meant for the page and joins one of them from parts. The token pull
 * and the input shim are complete scripts, while the CAD client is four fragments with an origins
 * array between the first two. The fragments share names across their borders: the head defines n
 * and opens the assignment to o, the origin test closes it and defines t, and the bootstrap and
 * tail call both. Renaming one of these means changing every fragment that uses it.
 */
#include "Palette/PageScripts.h"

namespace Korvane {
namespace {

// Only a missing window.korvane is waited for; a missing getFirebaseToken or an empty answer ends
// the pull at once. The answer must be JSON text returned directly, because a promise would make
// JSON.parse throw into the silent catch.
constexpr std::string_view kTokenPull = R"JS((function pull(n) {
  try {
    if (!window.korvane) {
      if (n > 0) setTimeout(function () { pull(n - 1); }, 100);
      return;
    }
    if (typeof window.getFirebaseToken !== 'function') return;
    var s = window.getFirebaseToken();
    if (!s) return;
    var r = JSON.parse(s);
    if (r && r.success && r.token) window.korvane.onAuthToken(r.token);
  } catch (e) {}
})(50);)JS";

// Waits for the page object, then defines n(s), the one road to postCadMessage.
constexpr std::string_view kCadClientHead = R"JS((function install(k) {
  if (!window.korvane || typeof window.korvane.postCadMessage !== 'function') {
    if (k > 0) setTimeout(function () { install(k - 1); }, 100);
    return;
  }
  function n(s) {
    if (!window.korvane || typeof window.korvane.postCadMessage !== 'function') {
      return Promise.reject(new Error('CAD bridge not loaded'));
    }
    return window.korvane.postCadMessage(s);
  }
  var o = )JS";

// Only the top window of an allowed origin, compared exactly.
constexpr std::string_view kCadClientOriginTest = R"JS(;
  function t() {
    try {
      if (window.top !== window) return false;
      return o.indexOf(window.location.origin) !== -1;
    } catch (e) {
      return false;
    }
  }
)JS";

// Runs only inside the joined client, where t and n exist. The origin is tested again on each
// post, and both refusals come back as rejected promises, as n's own do. The limit counts UTF-8
// bytes: 100000 characters of three bytes each make 300000 and are refused, though the string's
// length is below 262144. Object.freeze is shallow, so the version list needs its own.
constexpr std::string_view kCadBridgeBootstrap = R"JS(  window.korvaneCadBridge = Object.freeze({
    protocolVersion: 1,
    supportedProtocolVersions: Object.freeze([1, 2]),
    postMessage: function (jsonString) {
      if (!t()) return Promise.reject(new Error('UNTRUSTED_ORIGIN'));
      var s = String(jsonString);
      if (new TextEncoder().encode(s).length > 262144) {
        return Promise.reject(new RangeError('CAD bridge request exceeds 256KiB.'));
      }
      return n(s);
    }
  });
)JS";

// The page announces itself with 'korvane-cad-client-ready'; the add-on answers the
// resulting cad.client.ready with bridge.ready.
constexpr std::string_view kCadClientTail = R"JS(  window.addEventListener('korvane-cad-client-ready', function () {
    try {
      if (!t()) return;
      var b = new Uint8Array(16);
      crypto.getRandomValues(b);
      b[6] = (b[6] & 15) | 64;
      b[8] = (b[8] & 63) | 128;
      var h = [];
      for (var i = 0; i < 16; i++) h.push((b[i] + 256).toString(16).slice(1));
      var id = h.slice(0, 4).join('') + '-' + h.slice(4, 6).join('') + '-' + h.slice(6, 8).join('') + '-' +
               h.slice(8, 10).join('') + '-' + h.slice(10, 16).join('');
      var now = Date.now();
      var p = n(JSON.stringify({
        v: 1,
        type: 'cad.client.ready',
        id: id,
        issuedAt: new Date(now).toISOString(),
        expiresAt: new Date(now + 30000).toISOString()
      }));
      if (p && typeof p.catch === 'function') p.catch(function () {});
    } catch (e) {}
  }, true);
})(50);)JS";

// Events the script dispatches have isTrusted false, and the loop protection rests on that: a
// repeated double click returns early instead of repeating itself, and a replayed wheel doesn't
// count as a real one. A replay within 300 ms of a real ctrl+wheel is dropped, so one turn doesn't
// zoom twice. The double-click listener captures on window, so it reads the zoom signature before
// the canvas's handlers run, and repeats the click only if the signature is unchanged 300 ms
// later. The signature is the first transform among twelve elements whose scale isn't 1, such as
// matrix(1.5, 0, 0, 1.5, 0, 0).
constexpr std::string_view kInputShim = R"JS((function () {
  if (window.__kvnInputShim3) return;
  window.__kvnInputShim3 = true;

  var probes = 0;
  function probe(m) {
    try {
      if (probes >= 50) return;
      probes++;
      if (window.korvane && typeof window.korvane.log === 'function') window.korvane.log('probe: ' + m);
    } catch (e) {}
  }

  var px = window.innerWidth / 2, py = window.innerHeight / 2;
  function track(e) { px = e.clientX; py = e.clientY; }
  window.addEventListener('mousemove', track, true);
  window.addEventListener('mousedown', track, true);

  var lastRealCtrlWheel = 0;
  window.addEventListener('wheel', function (e) {
    if (e.isTrusted && e.ctrlKey) lastRealCtrlWheel = Date.now();
    probe('wheel ctrl=' + (e.ctrlKey ? 1 : 0) + ' dy=' + Math.round(e.deltaY) + ' trust=' + (e.isTrusted ? 1 : 0));
  }, { capture: true, passive: true });

  // The add-on replays ctrl+wheel here; a real one that just reached the page wins.
  window.__kvnSyntheticCtrlWheel = function (dy) {
    try {
      if (Date.now() - lastRealCtrlWheel < 300) return;
      var target = document.elementFromPoint(px, py) || document.body;
      target.dispatchEvent(new WheelEvent('wheel', {
        bubbles: true, cancelable: true, composed: true, view: window, ctrlKey: true,
        deltaX: 0, deltaY: dy, deltaMode: 0, clientX: px, clientY: py, screenX: px, screenY: py
      }));
      probe('synth wheel dy=' + Math.round(dy) + ' @' + Math.round(px) + ',' + Math.round(py));
    } catch (e) {
      probe('synthWheel err ' + e.message);
    }
  };

  // The canvas's zoom transform: tells whether a double click already did something.
  function zoomSignature() {
    try {
      var container = document.querySelector('[data-canvas-container]');
      if (!container) return '';
      var elements = container.querySelectorAll('*');
      var first = '';
      for (var i = 0; i < elements.length && i < 12; i++) {
        var transform = getComputedStyle(elements[i]).transform || '';
        if (i === 0) first = transform;
        var m = /^matrix\(\s*([^,\s]+)/.exec(transform);
        if (m && Math.abs(parseFloat(m[1]) - 1) > 0.0001) return transform;
      }
      return first;
    } catch (e) {
      return '';
    }
  }

  window.addEventListener('dblclick', function (e) {
    probe('dblclick trust=' + (e.isTrusted ? 1 : 0));
    if (!e.isTrusted) return;
    var x = e.clientX, y = e.clientY, before = zoomSignature();
    setTimeout(function () {
      try {
        if (zoomSignature() !== before) return;
        var target = document.elementFromPoint(x, y) || document.body;
        probe('dbl re-fire (guard dodge) @' + Math.round(x) + ',' + Math.round(y));
        target.dispatchEvent(new MouseEvent('dblclick', {
          bubbles: true, cancelable: true, composed: true, view: window, detail: 2,
          clientX: x, clientY: y, screenX: x, screenY: y, button: 0
        }));
      } catch (err) {
        probe('dbl err ' + err.message);
      }
    }, 300);
  }, true);

  probe('input shim v3 installed');
})();)JS";

}  // namespace

std::string_view TokenPullScript() { return kTokenPull; }
std::string_view InputShimScript() { return kInputShim; }
std::string_view CadBridgeBootstrapScript() { return kCadBridgeBootstrap; }

std::string AllowedOriginsArrayText(const std::vector<std::string>& origins) {
  std::string text = "[";
  for (std::size_t i = 0; i < origins.size(); ++i) {
    if (i > 0) text += ",";
    // Each entry must equal window.location.origin character for character: with a trailing slash
    // or a spelled-out default port it would never match.
    text += "'" + origins[i] + "'";
  }
  return text + "]";
}

// The array text lands between "var o = " and ";", so it must be a complete JavaScript expression.
// Empty text would break the whole script, while "[]" leaves it valid with every post rejected as
// untrusted.
std::string ComposeCadClientScript(std::string_view originsArray) {
  std::string script;
  script.reserve(kCadClientHead.size() + originsArray.size() + kCadClientOriginTest.size() +
                 kCadBridgeBootstrap.size() + kCadClientTail.size());
  script += kCadClientHead;
  script += originsArray;
  script += kCadClientOriginTest;
  script += kCadBridgeBootstrap;
  // The tail closes the function the head opened and starts it with 50 retries. Its message id is
  // a random version 4 UUID: the masks on bytes 6 and 8 set version and variant, and adding 256
  // keeps leading zeros, so 5 becomes 261, "105" in hex, then "05".
  script += kCadClientTail;
  return script;
}

}  // namespace Korvane
