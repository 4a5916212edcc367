// The engine worker: lays out and rasterises documents, slides, sheet tiles and charts with the
// engine module, one request at a time. The page starts it from "/worker.js".
import { createWorkerCore } from './engine/workercore.js';

const core = createWorkerCore({ post: (msg, transfer) => self.postMessage(msg, transfer ?? []) });
self.onmessage = (ev) => core.handle(ev.data);
