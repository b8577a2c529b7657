// A page-level clock for the tests: replaces setTimeout, clearTimeout and
// Date.now in the page it is injected into, so that the suite moves time on
// with __kelvorTestClock.tick(ms) instead of waiting. Timers fire in order of
// their due time; between two of them the page gets a moment of real time to
// settle the promises a timer started (an aborted fetch, say).
(function () {
  "use strict";
  const realSetTimeout = window.setTimeout.bind(window);
  const timers = new Map();
  let now = Date.now();
  let nextId = 1;

  window.setTimeout = function (callback, delay, ...args) {
    const id = nextId++;
    timers.set(id, { at: now + Math.max(0, Number(delay) || 0), callback, args });
    return id;
  };
  window.clearTimeout = function (id) {
    timers.delete(id);
  };
  Date.now = () => now;

  const settle = () => new Promise((resolve) => realSetTimeout(resolve, 25));
  Object.defineProperty(window, "__kelvorTestClock", {
    value: Object.freeze({
      // Due times of the armed timers, relative to now, soonest first.
      pending: () => [...timers.values()].map((t) => t.at - now).sort((a, b) => a - b),
      async tick(ms) {
        const end = now + ms;
        for (;;) {
          let dueId = null;
          for (const [id, t] of timers) {
            if (t.at <= end && (dueId === null || t.at < timers.get(dueId).at)) dueId = id;
          }
          if (dueId === null) break;
          const due = timers.get(dueId);
          timers.delete(dueId);
          now = due.at;
          if (typeof due.callback === "function") due.callback(...due.args);
          await settle();
        }
        now = end;
        await settle();
      },
    }),
  });
})();
