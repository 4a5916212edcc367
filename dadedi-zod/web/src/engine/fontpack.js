// The font pack: the layout engine's faces, fetched once per worker and registered with every
// engine instance the worker makes.

/**
 * Fetches the font pack once per worker (the list at prefix + "/font-pack.json", then every file
 * in parallel); the buffers are kept in `kept`. Calls while the fetch runs share it; a failed
 * fetch is tried again by the next call.
 * @param {string} prefix address prefix ("" for the page's own origin)
 * @param {{fetch: (url: string) => Promise<Response>, kept: {buffers: ArrayBuffer[]|null, fetching?: Promise<ArrayBuffer[]>|null}}} ctx
 * @returns {Promise<ArrayBuffer[]>}
 */
export function fetchFontPack(prefix, ctx) {
  if (ctx.kept.buffers) return Promise.resolve(ctx.kept.buffers);
  ctx.kept.fetching ??= (async () => {
    try {
      const list = await ctx.fetch(`${prefix}/font-pack.json`);
      if (!list.ok) throw new Error(`font-pack: font-pack.json → ${list.status}`);
      const names = (await list.json())?.fonts;
      if (!Array.isArray(names)) throw new Error('font-pack: font-pack.json has no font list');
      ctx.kept.buffers = await Promise.all(
        names.map(async (name) => {
          const r = await ctx.fetch(`${prefix}/font-pack/${name}`);
          if (!r.ok) throw new Error(`font-pack: ${name} → ${r.status}`);
          return r.arrayBuffer();
        }),
      );
      return ctx.kept.buffers;
    } finally {
      ctx.kept.fetching = null;
    }
  })();
  return ctx.kept.fetching;
}

/**
 * Fetches the font pack on the first call (see `fetchFontPack`) and registers each buffer with
 * the engine, in list order.
 * @param {import('./module.js').Engine} engine
 * @param {string} prefix address prefix ("" for the page's own origin)
 * @param {{fetch: (url: string) => Promise<Response>, kept: {buffers: ArrayBuffer[]|null}}} ctx
 * @returns {Promise<number>} fonts registered so far
 */
export async function loadFontPack(engine, prefix = '', ctx) {
  let count = 0;
  for (const buf of await fetchFontPack(prefix, ctx)) count = engine.addFont(buf);
  return count;
}
