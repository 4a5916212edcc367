// Runs the web client's worker script in a node worker thread: `self` posts to the parent port
// and receives its messages, and fetch serves what the native side serves (engine-wasm.mjs).
import { pathToFileURL } from 'node:url';
import { parentPort, workerData } from 'node:worker_threads';

import { fileFetch } from './engine-wasm.mjs';

globalThis.fetch = fileFetch();
globalThis.self = {
  postMessage: (msg, transfer) => parentPort.postMessage(msg, transfer),
  onmessage: null,
};
parentPort.on('message', (data) => globalThis.self.onmessage?.({ data }));
await import(pathToFileURL(workerData.script).href);
