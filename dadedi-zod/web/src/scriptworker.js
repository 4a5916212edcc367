// The script worker: user scripts (custom sheet functions, macros) run here, off the page's
// thread, so that the page can stop one at its limit by ending the worker. The page starts it
// from "/script-worker.js".
import { createScriptWorkerCore } from './scripts/workercore.js';

const core = createScriptWorkerCore({ post: (msg) => self.postMessage(msg) });
self.onmessage = (ev) => { core.handle(ev.data); };
