// The system's network state as a page-level switch, for an engine whose
// network state the suite cannot set: navigator.onLine reads it, and
// __kelvorTestNetwork.set(online) changes it and fires "online" or
// "offline" on the window, in this frame and (by message) in its frames.
// The driver fills in the initial state (the placeholder in the last line).
(function (initial) {
  "use strict";
  let online = initial;
  Object.defineProperty(Navigator.prototype, "onLine", {
    configurable: true,
    get() {
      return online;
    },
  });
  function set(value) {
    if (online !== value) {
      online = value;
      window.dispatchEvent(new Event(value ? "online" : "offline"));
    }
    for (let i = 0; i < window.frames.length; i++) {
      window.frames[i].postMessage({ kelvorTestNetwork: value }, "*");
    }
  }
  window.addEventListener("message", (event) => {
    if (event.data && typeof event.data.kelvorTestNetwork === "boolean") set(event.data.kelvorTestNetwork);
  });
  Object.defineProperty(window, "__kelvorTestNetwork", { value: Object.freeze({ set }) });
})(INITIAL_ONLINE);
