// What the browser benchmarks share: the test server on a free port and a headless Chromium
// with its own profile in the benchmark's work folder.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const buildDir = process.env.ZAZA_BUILD_DIR || path.join(root, 'build');
const require = createRequire(path.join(root, 'dadedi-zod/web/package.json'));

// Starts build/bin/testserver; resolves once it prints the port it listens on.
export async function startServer(maxSeconds) {
  const server = spawn(path.join(buildDir, 'bin/testserver'), ['--max-seconds', String(maxSeconds)],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  const port = await new Promise((resolve) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = /^PORT (\d+)\n/.exec(out);
      if (m) resolve(Number(m[1]));
    });
  });
  return { server, base: `http://127.0.0.1:${port}` };
}

export function launchChromium(work) {
  const { chromium } = require('playwright-core');
  return chromium.launchPersistentContext(path.join(work, 'profile'), {
    executablePath: '/usr/bin/chromium', headless: true, viewport: { width: 1280, height: 860 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}
