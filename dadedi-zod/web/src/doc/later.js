// Work that the screen may show a moment after a typed letter: the status bar's word count, the
// ribbon's and the toolbar's states. Run on the key, it held back the frame that shows the letter
// (or the handling of its layout). Each job is kept by name (the last one given wins) and run in
// the page's idle time once no layout or picture of an edit is on its way; a layout that never
// comes holds the jobs back for `maxWaitMs` at most. No DOM here.

/** The longest a job waits for the layout of an edit. */
export const LATER_MAX_MS = 300;

/**
 * @param {object} o
 * @param {() => boolean} o.busy whether a layout or a picture of an edit is on its way
 * @param {(fn: () => void) => void} [o.requestIdle] runs fn when the page is idle
 * @param {(fn: () => void, ms: number) => any} [o.setTimeout]
 * @param {(t: any) => void} [o.clearTimeout]
 * @param {number} [o.maxWaitMs]
 */
export function createLater(o) {
  const requestIdle = o.requestIdle || ((fn) => (globalThis.requestIdleCallback || ((f) => globalThis.setTimeout(f, 1)))(fn));
  const setT = o.setTimeout || ((fn, ms) => globalThis.setTimeout(fn, ms));
  const clearT = o.clearTimeout || ((t) => globalThis.clearTimeout(t));
  const maxWaitMs = o.maxWaitMs ?? LATER_MAX_MS;
  const jobs = new Map();
  let timer = null;
  let idleAsked = false;

  function runAll() {
    if (timer !== null) clearT(timer);
    timer = null;
    const list = [...jobs.values()];
    jobs.clear();
    for (const fn of list) {
      try {
        fn();
      } catch (err) {
        console.error(err);
      }
    }
  }

  function askIdle() {
    if (idleAsked) return;
    idleAsked = true;
    requestIdle(() => {
      idleAsked = false;
      // Still waiting for the layout: `poke` asks again when it is shown, the timer at the latest.
      if (jobs.size && !o.busy()) runAll();
    });
  }

  return {
    /** Runs `fn` later under `key`, replacing a job of that key not yet run. */
    later(key, fn) {
      jobs.set(key, fn);
      if (timer === null) timer = setT(runAll, maxWaitMs);
      askIdle();
    },
    /** What was on its way may have been shown: the jobs run at the next idle time. */
    poke() {
      if (jobs.size && !o.busy()) askIdle();
    },
    /** Runs every waiting job now. */
    flush: runAll,
    get pending() {
      return jobs.size;
    },
  };
}
