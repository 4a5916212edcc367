// The font pack: the layout engine's faces, fetched once per worker and registered with every
// engine instance the worker makes.

/**
 * Fetches the font pack on the first call (the list at prefix + "/font-pack.json", then every
 * file in parallel) and keeps the buffers in `kept`; on every call registers each buffer with
 * the engine, in list order.
 * @param {import('./module.js').Engine} engine
 * @param {string} prefix address prefix ("" for the page's own origin)
 * @param {{fetch: (url: string) => Promise<Response>, kept: {buffers: ArrayBuffer[]|null}}} ctx
 * @returns {Promise<number>} fonts registered so far
 */
export async function loadFontPack(engine, prefix = '', ctx) {
  if (!ctx.kept.buffers) {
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
  }
  let count = 0;
  for (const buf of ctx.kept.buffers) count = engine.addFont(buf);
  return count;
}
