// Every step the suite waits for has a bound of its own and a name, so a step
// that never ends fails its own test and says what it waited for, instead of
// holding the run until an outer timeout cancels every later test.

// One request to an engine (load, evaluate, click, snapshot…), generous for a
// machine whose cores are all busy.
export const STEP_TIMEOUT_MS = 30000;
// One condition the suite waits for (a page state, a request at the stand-in).
export const WAIT_TIMEOUT_MS = 15000;
// One whole test: only a backstop, every wait inside it is bounded already.
export const TEST_TIMEOUT_MS = 120000;

export class DeadlineError extends Error {}

// `promise`, or a DeadlineError naming `what` once `ms` have passed.
export function within(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new DeadlineError(`timed out after ${ms} ms waiting for ${what}`)), ms);
  });
  // A step that loses the race may still fail later; nobody is listening then.
  promise.catch(() => {});
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}
