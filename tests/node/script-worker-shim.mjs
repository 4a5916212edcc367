// Runs the script worker in a node worker thread: `self` posts to the parent port and receives its
// messages (those that come before the script has set its handler wait for it), and fetch reads
// the interpreter modules from the paths the tests give as their addresses.
import { readFile } from 'node:fs/promises';
import { pathToFileURL } from 'node:url';
import { parentPort, workerData } from 'node:worker_threads';

const early = [];
globalThis.fetch = async (path) => {
  try {
    const bytes = await readFile(String(path));
    return { ok: true, status: 200, arrayBuffer: async () => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) };
  } catch {
    return { ok: false, status: 404, arrayBuffer: async () => new ArrayBuffer(0) };
  }
};
globalThis.self = {
  postMessage: (msg) => parentPort.postMessage(msg),
  onmessage: null,
};
parentPort.on('message', (data) => (globalThis.self.onmessage ? globalThis.self.onmessage({ data }) : early.push(data)));
await import(pathToFileURL(workerData.script).href);
for (const data of early.splice(0)) globalThis.self.onmessage?.({ data });
