// Test agent placed in every page of the stand-in service. In the top-level
// page it polls the stand-in for commands (function bodies it runs and whose
// results it sends back) and reports the page's state with every poll; page
// events go out with navigator.sendBeacon. In a frame it only reports what the
// frame sees once and stays quiet.
(function () {
  var pid = Math.random().toString(36).slice(2, 10) + Date.now().toString(36);
  var isTop = window === window.top;
  var so = window.__KELVOR_START_ORIGIN__;
  var startOrigin = so === undefined ? "<undefined>" : String(so);
  var shellAtParse = document.documentElement.dataset.shell || null;

  function beacon(kind, data) {
    navigator.sendBeacon("/__report", JSON.stringify({
      kind: kind, pid: pid, top: isTop, href: location.href, t: Date.now(), data: data || {}
    }));
  }

  if (!isTop) {
    var report = function () {
      beacon("frame", {
        startOrigin: window.__KELVOR_START_ORIGIN__ === undefined ? "<undefined>" : String(window.__KELVOR_START_ORIGIN__),
        shell: document.documentElement.dataset.shell || null
      });
    };
    // Late enough for a document-start script's DOMContentLoaded work to show.
    window.addEventListener("load", function () { setTimeout(report, 300); });
    return;
  }

  var banners = 0;
  function bannerNow() {
    var b = document.body && document.body.firstElementChild;
    return !!(b && b.tagName === "DIV" && b.getAttribute("role") === "status");
  }
  function state() {
    return {
      pid: pid, href: location.href, title: document.title, startOrigin: startOrigin,
      shellAtParse: shellAtParse, shell: document.documentElement.dataset.shell || null,
      innerWidth: window.innerWidth, innerHeight: window.innerHeight, dpr: window.devicePixelRatio,
      online: navigator.onLine, banner: bannerNow(), bannersAdded: banners,
      historyLength: history.length
    };
  }
  function send(r) {
    // A beacon still goes out when the command navigated away from the page.
    navigator.sendBeacon("/__agent/result", JSON.stringify(r));
  }
  // A command that returns a promise answers once it settles.
  function run(cmd) {
    var value;
    try {
      value = (new Function(cmd.js))();
    } catch (e) {
      return send({ id: cmd.id, error: String(e) });
    }
    Promise.resolve(value).then(function (v) {
      send({ id: cmd.id, value: v === undefined ? null : v });
    }, function (e) {
      send({ id: cmd.id, error: String(e) });
    });
  }
  function poll() {
    fetch("/__agent/poll", { method: "POST", body: JSON.stringify(state()), cache: "no-store" })
      .then(function (r) { return r.json(); })
      .then(function (j) { (j.cmds || []).forEach(run); })
      .catch(function () {})
      .then(function () { setTimeout(poll, 150); });
  }

  document.addEventListener("DOMContentLoaded", function () {
    new MutationObserver(function (records) {
      records.forEach(function (r) {
        r.addedNodes.forEach(function (n) {
          if (n.nodeType === 1 && n.getAttribute("role") === "status") { banners++; beacon("banner-added", { text: n.textContent }); }
        });
        r.removedNodes.forEach(function (n) {
          if (n.nodeType === 1 && n.getAttribute("role") === "status") beacon("banner-removed", {});
        });
      });
    }).observe(document.body, { childList: true });
    beacon("loaded", { startOrigin: startOrigin, shellAtParse: shellAtParse,
                       shell: document.documentElement.dataset.shell || null, banner: bannerNow() });
    poll();
  });
  window.addEventListener("online", function () { beacon("online", {}); });
  window.addEventListener("offline", function () { beacon("offline", {}); });
  window.addEventListener("pagehide", function () { beacon("pagehide", {}); });
})();
