// The engine worker: lays out and rasterises documents, slides, sheet tiles and charts with the
// engine module, one request at a time. The page starts it from "/worker.js".
import { createWorkerCore } from './engine/workercore.js';

// Once the opened document is laid out and the worker has been idle this long (ms), a letter's
// path is run on a scratch edit, a step at a time, so that the user's first letters find it warm.
// No wait beyond the queue being empty: a letter typed right after the page shows (sooner than a
// quarter second) would otherwise come first and pay for the cold path itself.
const WARM_AFTER_MS = 0;

const core = createWorkerCore({ post: (msg, transfer) => self.postMessage(msg, transfer ?? []), warmAfterMs: WARM_AFTER_MS });
self.onmessage = (ev) => core.handle(ev.data);
