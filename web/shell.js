// The start page's probe: checks that the service answers, then moves on to
// its dashboard; otherwise shows the offline notice and tries again.
(function () {
  "use strict";

  // Filled in by the build from the deployment file.
  const RELEASE_ORIGIN = "@RELEASE_ORIGIN@";
  const PROBE_TIMEOUT_MS = 8000;
  const RETRY_DELAY_MS = 10000;

  const configured = window.__KELVOR_START_ORIGIN__;
  const origin = typeof configured === "string" && configured !== "" ? configured : RELEASE_ORIGIN;
  const status = document.getElementById("status");
  const message = document.getElementById("message");
  const retry = document.getElementById("retry");
  let pending = false;
  let timer;

  function show(offline) {
    status.textContent = offline ? "Нет подключения к интернету" : "Открываем Kelvor…";
    message.hidden = !offline;
    retry.hidden = !offline;
  }

  async function connect() {
    if (pending) {
      return;
    }
    pending = true;
    clearTimeout(timer);
    timer = undefined;
    show(false);
    const controller = new AbortController();
    const abort = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
    try {
      await fetch(origin + "/favicon.ico?ping=" + Date.now(), {
        mode: "no-cors",
        cache: "no-store",
        credentials: "omit",
        signal: controller.signal,
      });
      location.replace(origin + "/dashboard");
    } catch {
      show(true);
      timer = setTimeout(connect, RETRY_DELAY_MS);
    } finally {
      clearTimeout(abort);
      pending = false;
    }
  }

  retry.addEventListener("click", connect);
  window.addEventListener("online", connect);
  window.addEventListener("pagehide", () => clearTimeout(timer));
  connect();
})();
