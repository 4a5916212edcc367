// Runs the web client's worker script in a node worker thread: `self` posts to the parent port
// and receives its messages (those that come before the script has set its handler wait for
// it), and fetch serves what the native side serves (engine-wasm.mjs).
import { pathToFileURL } from 'node:url';
import { parentPort, workerData } from 'node:worker_threads';

import { fileFetch } from './engine-wasm.mjs';

const early = [];
globalThis.fetch = fileFetch();
globalThis.self = {
  postMessage: (msg, transfer) => parentPort.postMessage(msg, transfer),
  onmessage: null,
};
parentPort.on('message', (data) => (globalThis.self.onmessage ? globalThis.self.onmessage({ data }) : early.push(data)));
await import(pathToFileURL(workerData.script).href);
for (const data of early.splice(0)) globalThis.self.onmessage?.({ data });
