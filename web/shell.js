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
  const AUTOMATIC = {};
  let pending = false;
  let timer;

  // A screen reader hears the heading's news only as a node added to the
  // live region: WebKitGTK reports no change of a text it keeps, and
  // exposes a plain span as no node at all (role "text" makes it one). The
  // automatic retry, which ends where it began, tells nothing new.
  let keepFocus = false;

  function show(offline, quiet) {
    const text = offline ? "Нет подключения к интернету" : "Открываем Kelvor…";
    if (status.textContent !== text) {
      if (quiet) {
        status.textContent = text;
      } else {
        const line = document.createElement("span");
        line.setAttribute("role", "text");
        line.textContent = text;
        status.replaceChildren(line);
      }
    }
    // The keyboard stays on the retry button while a probe hides it.
    if (!offline) keepFocus = keepFocus || document.activeElement === retry;
    message.hidden = !offline;
    retry.hidden = !offline;
    if (offline && keepFocus) {
      keepFocus = false;
      const now = document.activeElement;
      if (now === null || now === document.body || now === document.documentElement) retry.focus();
    }
  }

  async function connect(event) {
    if (pending) {
      return;
    }
    const quiet = event === AUTOMATIC;
    pending = true;
    clearTimeout(timer);
    timer = undefined;
    show(false, quiet);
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
      show(true, quiet);
      timer = setTimeout(connect, RETRY_DELAY_MS, AUTOMATIC);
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
