// Edit-op derivation: everything that turns the collaborative model into the op stream the
// engine replays, and the small pure helpers beside it. Nothing here touches the page.
export { utf8Len, charToByte, byteToChar, clampBoundary, cutCodePoints, wellFormed } from './utf8.js';
export { applyEngineOps, applyOpToPara } from './replay.js';
export { diffParas } from './diff.js';
export { engineSeq, styleOps, imgOps } from './derive.js';
export { opsToTsv, opsKey, fnv1a64 } from './tsv.js';
export { formatNumLabel, computeLabels } from './lists.js';
