// Fails the build when the engine module imports anything: it must instantiate with an empty
// import object. Usage: node check_imports.mjs engine.wasm
import { readFileSync } from 'node:fs';

const path = process.argv[2];
const imports = WebAssembly.Module.imports(new WebAssembly.Module(readFileSync(path)));
if (imports.length > 0) {
  for (const i of imports) console.error(`${path}: imports ${i.module}.${i.name} (${i.kind})`);
  console.error('define it in dadedi-zod/wasm/wasi_stubs.c or keep the code that needs it out');
  process.exit(1);
}
