// Charts drawn over the document as CRDT data: an array of chart maps (id, kind, title, stack,
// legend, labels, x, y, w, h, cats, series of {name, vals}) and the handle members that edit and
// read it. The script-library model keeps the array in its document, the engine module's model
// in a small document of its own; the members are the same wherever the array lives.
import * as Y from 'yjs';

/** What a chart map holds when a member is missing. */
export const CHART_DEFAULTS = Object.freeze({
  kind: 'bar', title: '', stack: 'none', legend: true, labels: false, x: 0, y: 0, w: 320, h: 220,
});

const yCats = (cats) => Y.Array.from(Array.from(cats ?? [], String));
const ySeries = (series) => Y.Array.from(Array.from(series ?? [], (s) => {
  const m = new Y.Map();
  m.set('name', String(s?.name ?? ''));
  m.set('vals', Y.Array.from(Array.from(s?.vals ?? [], Number)));
  return m;
}));

/** A chart map as a plain object, missing members filled with the defaults. */
function plain(m) {
  const get = (k) => (m.has(k) ? m.get(k) : CHART_DEFAULTS[k]);
  const cats = m.get('cats');
  const series = m.get('series');
  return {
    id: m.get('id'),
    kind: get('kind'), title: get('title'), stack: get('stack'), legend: get('legend'), labels: get('labels'),
    x: get('x'), y: get('y'), w: get('w'), h: get('h'),
    cats: cats instanceof Y.Array ? cats.toArray().map(String) : [],
    series: series instanceof Y.Array
      ? series.toArray().filter((s) => s instanceof Y.Map).map((s) => {
        const vals = s.get('vals');
        return { name: String(s.get('name') ?? ''), vals: vals instanceof Y.Array ? vals.toArray().map(Number) : [] };
      })
      : [],
  };
}

/**
 * The chart members of a model handle over `list`.
 * @param {Y.Array} list the array of chart maps
 * @param {() => string} newId a fresh chart id
 * @param {(fn: () => void) => void} transact runs an edit as one local transaction
 */
export function chartMembers(list, newId, transact) {
  const find = (id) => {
    const arr = list.toArray();
    const i = arr.findIndex((m) => m instanceof Y.Map && m.get('id') === id);
    return i < 0 ? null : { i, m: arr[i] };
  };
  const chartsList = () => list.toArray().filter((m) => m instanceof Y.Map).map(plain);
  return {
    /** Adds a chart; returns its id. */
    insertChart(spec = {}) {
      const id = newId();
      transact(() => {
        const m = new Y.Map();
        m.set('id', id);
        for (const k of Object.keys(CHART_DEFAULTS)) m.set(k, spec[k] ?? CHART_DEFAULTS[k]);
        m.set('cats', yCats(spec.cats));
        m.set('series', ySeries(spec.series));
        list.push([m]);
      });
      return id;
    },
    setChartField(id, field, value) {
      const f = find(id);
      if (!f || field === 'id') return;
      transact(() => {
        if (field === 'cats') f.m.set('cats', yCats(value));
        else if (field === 'series') f.m.set('series', ySeries(value));
        else f.m.set(field, value);
      });
    },
    /** Sets value `index` of series `series`; a cell outside the values is ignored. */
    setChartCell(id, series, index, value) {
      const s = find(id)?.m.get('series');
      const sm = s instanceof Y.Array && Number.isInteger(series) && series >= 0 && series < s.length ? s.get(series) : null;
      const vals = sm instanceof Y.Map ? sm.get('vals') : null;
      if (!(vals instanceof Y.Array) || !Number.isInteger(index) || index < 0 || index >= vals.length) return;
      transact(() => {
        vals.delete(index, 1);
        vals.insert(index, [Number(value)]);
      });
    },
    removeChart(id) {
      const f = find(id);
      if (f) transact(() => list.delete(f.i, 1));
    },
    chartsList,
    /** Calls `cb(charts, origin)` after every change of the charts; returns the unsubscribe. */
    chartsObserve(cb) {
      const h = (_events, tr) => cb(chartsList(), tr.origin);
      list.observeDeep(h);
      return () => list.unobserveDeep(h);
    },
  };
}
