// The self-test's watch on the files the shell hands to the page, from the start of the document:
// the page half runs once the document is parsed, and by then the page may already have opened a
// file handed over at its load (the start-up script delivers it as soon as the page's hook is
// assigned and the document parsed). Runs after the start-up script, whose hook setter it wraps,
// so every function the page assigns is wrapped and every file it is handed is recorded.
(() => {
  const seen = [];
  const fnv = (u8) => {
    let h = 0x811c9dc5;
    for (const b of u8) h = Math.imul(h ^ b, 16777619) >>> 0;
    return h.toString(16).padStart(8, '0');
  };
  Object.defineProperty(window, '__zazaSelftestWatch', { value: Object.freeze({ seen, fnv }) });
  const hook = Object.getOwnPropertyDescriptor(window, '__zazaOpenLocalFile');
  if (!hook || !hook.set || !hook.configurable) return;
  const watched = (open) => typeof open !== 'function' ? open : function (name, data) {
    const bin = atob(data);
    const u8 = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) u8[i] = bin.charCodeAt(i);
    seen.push({ name, bytes: u8.length, fnv: fnv(u8), at: performance.timeOrigin + performance.now() });
    return open.apply(this, arguments);
  };
  Object.defineProperty(window, '__zazaOpenLocalFile', {
    configurable: true,
    enumerable: hook.enumerable,
    get: hook.get,
    set(open) { hook.set.call(window, watched(open)); },
  });
})();
