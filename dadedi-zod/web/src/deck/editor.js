// The presentation editor of the page: the slide view, strip and notes, the slide show, shape
// editing and the deck's edits, plugged into the shell as the viewer of decks; and the PDF view.
import { $ } from '../shell/dom.js';
import { installSlides } from './slides.js';
import { installShow } from './show.js';
import { installEdits } from './edits.js';
import { installShapes } from './shapes.js';
import { installPdfView } from './pdf.js';
import { registerDeckCommands, deckKeyCommand } from './commands.js';

const isDeckFmt = (f) => f === 'pptx' || f === 'ppt';

/** Builds `app.deck`, registers the viewers "deck" and "pdf" and the deck's commands. */
export function installDeck(app) {
  const d = { state: null };
  app.deck = d;
  installSlides(app);
  installShow(app);
  installEdits(app);
  installShapes(app);
  const pdf = installPdfView(app);

  app.viewers.deck = (p) => {
    pdf.teardownPdfMarkup();
    d.showDeck(p);
    return true;
  };
  app.viewers.pdf = (p) => {
    d.closeDeck();
    return pdf.showPdf(p);
  };

  // Any other document, or the way home, ends the deck's view.
  const setMode = app.setVezuzoMode;
  app.setVezuzoMode = (fmt, ...rest) => {
    setMode(fmt, ...rest);
    if (!isDeckFmt(fmt)) d.closeDeck();
    if (fmt !== 'pdf') pdf.teardownPdfMarkup();
  };
  // The failure card replaces the deck: its strip and worker go too.
  const fail = app.fail;
  app.fail = (...args) => {
    d.presentEnd();
    d.closeDeck();
    pdf.teardownPdfMarkup();
    return fail(...args);
  };
  const goHome = app.goHome;
  app.goHome = (...args) => {
    d.presentEnd();
    d.closeDeck();
    pdf.teardownPdfMarkup();
    return goHome(...args);
  };

  registerDeckCommands(app.commands, d);
  $('presentBtn').title = 'trình chiếu (⌘⇧P)';
  // The button and the key start the show themselves: without slides they say why there is none.
  const present = () => d.presentStart(d.currentSlideIndex());
  $('presentBtn').addEventListener('click', present);
  window.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || !isDeckFmt(document.body.dataset.fmt) || !document.body.classList.contains('hasdoc')) return;
    const id = deckKeyCommand(e);
    if (!id) return;
    e.preventDefault();
    if (id === 'view.present') present();
    else app.commands.run(id);
  });
}
