// Replies of a render read from shared memory in the animation frame of the key that made it.
import { createMailbox, grownSize, mailboxHolds, readMailbox } from './mailbox.js';
import { FRAME_BAND_WAIT_MS, FRAME_READS_MAX, post } from './docrecord.js';

/** Hands the worker a new mailbox of `bytes` bytes; without one, replies come only as messages. */
export function giveMailbox(dw, bytes) {
  const { s } = dw;
  try {
    const box = createMailbox(bytes);
    post(dw, { type: 'mailbox', buffer: box });
    s.mailbox.box = box;
  } catch (err) {
    s.mailbox.box = null;
    console.warn('engine: replies come as messages only:', String(err?.message ?? err));
  }
}

/** Reads the mailbox in the next animation frame: the one of the key that made the render. */
export function askFrame(dw) {
  const { o, s } = dw;
  if (!s.mailbox.box || s.mailbox.frameAsked) return;
  s.mailbox.frameAsked = true;
  o.requestAnimationFrame(() => readBox(dw));
}

/**
 * The replies of the latest render, when the worker has written them, are handled now as if
 * their messages had come, and those messages are dropped when they do; while that render is on
 * its way (not picked up by the worker yet, laid out, or its band painted), the frame waits for
 * them a little, the key's frame longer for a band the worker is painting. Whatever else the
 * mailbox holds (an older render, a reply handled already) is left to the messages.
 */
function readBox(dw) {
  const { o, s } = dw;
  s.mailbox.frameAsked = false;
  const box = s.mailbox.box;
  if (!box || !s.life.worker) return;
  // Only the latest render, and only when every earlier one was answered and handled: its meta
  // is told against the one before it, which the page must have taken in first (else the chain
  // breaks and a whole meta is asked for again).
  const id = s.render.seq;
  const next = id === s.render.done + 1;
  const start = o.clock();
  if (s.mailbox.frameFor !== id) {
    // The key's own frame: the first to look for this render.
    s.mailbox.frameFor = id;
    s.mailbox.frameReads = 0;
    s.mailbox.bandDue = start + Math.max(o.frameWaitMs, FRAME_BAND_WAIT_MS);
  }
  const until = start + o.frameWaitMs;
  // A band being painted is waited for longer in the key's frame; later frames are past `bandDue`.
  const bandUntil = Math.max(until, s.mailbox.bandDue);
  const got = next ? awaitBox(dw, box, id, until, 'rendered') : readMailbox(box, { reuse: true });
  if (!got) {
    lookAgain(dw, box, id);
    return;
  }
  const { rendered } = got;
  let { page } = got;
  if (next && rendered && rendered.id === id) {
    s.mailbox.early.rendered = rendered.id;
    s.mailbox.earlyCount.renders++;
    dw.onReply(rendered);
    const f = s.pages.firstTaken;
    if (!page && f && f.id === id && !s.pages.restFor) page = awaitBox(dw, box, id, bandUntil, 'band')?.page ?? null;
  }
  const f = s.pages.firstTaken;
  // A band that follows one whose other rows are still to come waits for them, as messages.
  if (page && s.life.worker && page.id === s.layout.version && f && f.id === page.id && f.i === page.i && !s.pages.restFor) {
    s.mailbox.early.page = { id: page.id, i: page.i };
    s.mailbox.earlyCount.pages++;
    dw.onReply(page);
  }
  // A reply that did not fit: the next ones go into a larger mailbox.
  const size = s.mailbox.box === box ? grownSize(box.byteLength, got.need) : 0;
  if (size) giveMailbox(dw, size);
  else lookAgain(dw, box, id);
}

/**
 * The latest render's replies still being written when the frame's wait ended (a band painted
 * longer than it, a worker late to start): the next frame looks again, a few times, rather than
 * leaving them to their messages, which the desktop window's web view hands over only after
 * several frames and timers.
 */
function lookAgain(dw, box, id) {
  const { s } = dw;
  if (++s.mailbox.frameReads >= FRAME_READS_MAX || s.render.seq !== id || !mailboxHolds(box, id).coming) return;
  askFrame(dw);
}

/**
 * What the mailbox holds once it has `what` ("rendered" or "band") of render `id`, waiting for
 * the worker while it is still writing that render's replies, until `until`; else what it holds.
 */
function awaitBox(dw, box, id, until, what) {
  const { o } = dw;
  // The band is waited for after the meta was taken in: it is not copied out again.
  const read = () => readMailbox(box, { meta: what !== 'band', reuse: true });
  for (;;) {
    const holds = mailboxHolds(box, id);
    if (holds[what]) {
      const got = read();
      if (got) return got;
    } else if (!holds.coming || o.clock() >= until) {
      return read();
    }
  }
}

/** Whether a message is a reply taken from the mailbox already (it is forgotten then). */
export function takenEarly(dw, m) {
  const { s } = dw;
  if (m?.type === 'rendered' && m.id === s.mailbox.early.rendered) {
    s.mailbox.early.rendered = 0;
    return true;
  }
  const p = s.mailbox.early.page;
  if (m?.type === 'page' && m.first && p && p.id === m.id && p.i === m.i) {
    s.mailbox.early.page = null;
    return true;
  }
  return false;
}
