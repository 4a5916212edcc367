// The engine worker: lays out and rasterises documents, slides, sheet tiles and charts with the
// engine module, one request at a time. The page starts it from "/worker.js".
import { createWorkerCore } from './engine/workercore.js';

// Once the opened document is laid out and the worker has been idle this long (ms), a letter's
// path is run once on a scratch edit, so that the user's first letters find it warm.
const WARM_AFTER_MS = 250;

const core = createWorkerCore({ post: (msg, transfer) => self.postMessage(msg, transfer ?? []), warmAfterMs: WARM_AFTER_MS });
self.onmessage = (ev) => core.handle(ev.data);
