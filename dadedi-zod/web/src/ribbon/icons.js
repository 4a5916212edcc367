// The ribbon's icons: outline drawings from lucide-static (pinned in package.json), gathered into
// one hidden SVG sprite whose symbols are named "wc-" plus the icon name and drawn in the current
// colour. The layout table names icons by these names only.
import {
  AArrowDown, AArrowUp, Accessibility, AlignCenter, AlignHorizontalSpaceAround, AlignJustify, AlignLeft, AlignRight,
  AppWindow, ArchiveRestore, ArrowDown, ArrowDownAZ, ArrowDownLeft, ArrowDownRight, ArrowDownToLine, ArrowDownUp,
  ArrowLeft, ArrowLeftRight, ArrowLeftToLine, ArrowRight, ArrowRightLeft, ArrowRightToLine, ArrowUp, ArrowUpLeft,
  ArrowUpRight, ArrowUpToLine, Baseline, Blend, Blocks, Bold, Book, BookA, Bookmark, BookMarked, BookOpen, Box,
  Braces, BringToFront, Calendar, Captions, CaseSensitive, CaseUpper, ChartBar, Check, CheckCheck, ChevronDown,
  ChevronLeft, ChevronRight, Circle, CircleCheck, CircleHelp, CircleX, ClipboardList, ClipboardPaste, ClipboardType,
  Columns2, Columns3, Command, Contact, Copy, CornerDownLeft, Crop, Diamond, Dot, Droplet, Eraser, Expand, EyeOff,
  File, FileCode, FileDiff, FileDown, FilePlus, FilePlus2, FileText, Focus, FolderOpen, Footprints, Frame,
  Fullscreen, GitCompare, Glasses, Globe, Grid2x2, Grid3x3, Group, HandMetal, Hash, Heading1, Heading2, Heading3,
  Highlighter, History, Image, ImageOff, Images, ImageUp, IndentDecrease, IndentIncrease, Info, Italic, Keyboard,
  Languages, Lasso, Layers, LayoutGrid, Library, Link, Link2, List, ListChecks, ListCollapse, ListIndentIncrease,
  ListOrdered, ListPlus, ListTodo, ListTree, ListX, Lock, Mail, Maximize2, Merge, MessageSquare, MessageSquareReply,
  MessageSquareX, MessagesSquare, Mic, Minimize2, Minus, Moon, MousePointer2, Move, Network, Omega, Paintbrush,
  PaintBucket, PaintRoller, Palette, PanelBottom, PanelLeft, PanelRight, PanelTop, Pen, Pencil, PenLine, Pilcrow,
  PilcrowLeft, PilcrowRight, Plus, Printer, Quote, RectangleHorizontal, RectangleVertical, Redo2, RefreshCw, Repeat,
  Replace, RotateCcw, RotateCw, Rows3, Ruler, Save, SaveAll, Scale, Scissors, ScrollText, Search, SearchCheck, Send,
  SendToBack, SeparatorHorizontal, Settings, Settings2, Shapes, Share2, Shield, Sigma, Signature, Slash, Smile,
  Space, Sparkles, SpellCheck, Split, Square, SquareDashed, SquareDashedMousePointer, SquareDot, SquareFunction,
  SquareRoundCorner, SquareSplitHorizontal, SquareSplitVertical, Stamp, Star, StepForward, StickyNote,
  StretchHorizontal, StretchVertical, Strikethrough, Subscript, Sun, SunMoon, Superscript, SwatchBook, Table,
  TableCellsMerge, TableCellsSplit, TableOfContents, Tag, Tags, Telescope, Text, TextCursor, TextCursorInput,
  TextSelect, Trash2, Triangle, Type, Underline, Undo2, Unlink, Users, UserX, Volume2, WholeWord, WrapText, X,
  ZoomIn, ZoomOut
} from 'lucide-static';

// icon name → drawing
const DRAWINGS = {
  paste: ClipboardPaste,
  cut: Scissors,
  copy: Copy,
  paintbrush: Paintbrush,
  fontGrow: AArrowUp,
  fontShrink: AArrowDown,
  changeCase: CaseSensitive,
  eraser: Eraser,
  bold: Bold,
  italic: Italic,
  underline: Underline,
  strikethrough: Strikethrough,
  subscript: Subscript,
  superscript: Superscript,
  border: SquareDashed,
  textEffects: Sparkles,
  highlighter: Highlighter,
  fontColor: Baseline,
  listBullets: List,
  listNumbers: ListOrdered,
  listTree: ListTree,
  outdent: IndentDecrease,
  indent: IndentIncrease,
  sort: ArrowDownAZ,
  pilcrow: Pilcrow,
  alignLeft: AlignLeft,
  alignCenter: AlignCenter,
  alignRight: AlignRight,
  alignJustify: AlignJustify,
  ltr: PilcrowRight,
  rtl: PilcrowLeft,
  lineSpacing: ListCollapse,
  paintBucket: PaintBucket,
  borders: Grid2x2,
  search: Search,
  replace: Replace,
  select: MousePointer2,
  mic: Mic,
  spellCheck: SpellCheck,
  coverPage: BookOpen,
  blankPage: FilePlus,
  pageBreak: SeparatorHorizontal,
  table: Table,
  image: Image,
  shapes: Shapes,
  smile: Smile,
  smartArt: Network,
  chart: ChartBar,
  link: Link,
  bookmark: Bookmark,
  crossRef: Link2,
  comment: MessageSquare,
  header: PanelTop,
  footer: PanelBottom,
  pageNumber: Hash,
  textBox: TextCursorInput,
  quickParts: Blocks,
  wordArt: WholeWord,
  dropCap: CaseUpper,
  signature: Signature,
  calendar: Calendar,
  object: Box,
  omega: Omega,
  equation: Sigma,
  pointer: MousePointer2,
  lasso: Lasso,
  pen: Pen,
  pencil: Pencil,
  palette: Palette,
  thickness: Minus,
  sigma: Sigma,
  canvas: Frame,
  replay: RotateCcw,
  themes: SwatchBook,
  type: Type,
  spacing: Rows3,
  sparkles: Sparkles,
  check: Check,
  watermark: Droplet,
  pageColor: PaintBucket,
  pageBorders: Square,
  margins: Columns3,
  orientation: RectangleHorizontal,
  size: Expand,
  columns: Columns2,
  breaks: SeparatorHorizontal,
  lineNumbers: ListOrdered,
  hyphen: Minus,
  position: Move,
  wrap: WrapText,
  forward: BringToFront,
  backward: SendToBack,
  layers: Layers,
  alignObjects: AlignHorizontalSpaceAround,
  group: Group,
  rotate: RotateCw,
  toc: TableOfContents,
  addText: ListPlus,
  refresh: RefreshCw,
  footnote: Footprints,
  endnote: StickyNote,
  nextNote: StepForward,
  notes: StickyNote,
  research: Telescope,
  quote: Quote,
  library: Library,
  citationStyle: BookMarked,
  bibliography: BookA,
  caption: Captions,
  figures: Images,
  markEntry: Tag,
  index: ListChecks,
  markCitation: Stamp,
  authorities: Scale,
  envelope: Mail,
  labels: Tags,
  mailMerge: Merge,
  recipients: Users,
  editList: ListTodo,
  highlightFields: Highlighter,
  addressBlock: Contact,
  greeting: HandMetal,
  field: Braces,
  rules: Split,
  matchFields: ArrowRightLeft,
  preview: SearchCheck,
  prev: ChevronLeft,
  next: ChevronRight,
  checkErrors: SearchCheck,
  finish: Send,
  thesaurus: BookA,
  wordCount: Hash,
  speaker: Volume2,
  accessibility: Accessibility,
  translate: Languages,
  language: Globe,
  commentDelete: MessageSquareX,
  comments: MessagesSquare,
  track: FileDiff,
  markup: FileDiff,
  pane: PanelRight,
  accept: CircleCheck,
  reject: CircleX,
  compare: GitCompare,
  blockAuthors: UserX,
  lock: Lock,
  hideInk: EyeOff,
  book: Book,
  page: File,
  globe: Globe,
  outline: ListIndentIncrease,
  draft: ScrollText,
  focus: Focus,
  reader: Glasses,
  vertical: ArrowDownUp,
  sideToSide: ArrowLeftRight,
  zoom: Search,
  zoom100: Fullscreen,
  zoomIn: ZoomIn,
  zoomOut: ZoomOut,
  onePage: File,
  multiplePages: Columns2,
  pageWidth: StretchHorizontal,
  moon: Moon,
  interfaceTheme: SunMoon,
  newWindow: AppWindow,
  arrangeAll: LayoutGrid,
  split: SquareSplitVertical,
  macro: FileCode,
  help: CircleHelp,
  commands: Command,
  tableStyle: Table,
  borderPainter: PaintRoller,
  grid: Grid3x3,
  properties: Settings2,
  trash: Trash2,
  rowAbove: ArrowUpToLine,
  rowBelow: ArrowDownToLine,
  colLeft: ArrowLeftToLine,
  colRight: ArrowRightToLine,
  merge: TableCellsMerge,
  splitCells: TableCellsSplit,
  splitTable: SquareSplitHorizontal,
  autofit: Expand,
  distributeRows: StretchVertical,
  distributeColumns: StretchHorizontal,
  cellTopLeft: ArrowUpLeft,
  cellTopCenter: ArrowUp,
  cellTopRight: ArrowUpRight,
  cellCenterLeft: ArrowLeft,
  cellCenter: Dot,
  cellCenterRight: ArrowRight,
  cellBottomLeft: ArrowDownLeft,
  cellBottomCenter: ArrowDown,
  cellBottomRight: ArrowDownRight,
  textDirection: TextCursor,
  cellMargins: SquareDot,
  repeatHeader: Repeat,
  toText: FileText,
  formula: SquareFunction,
  sun: Sun,
  transparency: Blend,
  changePicture: ImageUp,
  reset: Undo2,
  frame: Frame,
  penLine: PenLine,
  launcher: Maximize2,
  dropdown: ChevronDown,
  undo: Undo2,
  redo: Redo2,
  file: File,
  plus: Plus,
  minus: Minus,
  // Rows of menus, the File view and the editor's panes.
  save: Save,
  saveAs: SaveAll,
  print: Printer,
  open: FolderOpen,
  newDocument: FilePlus2,
  exportPdf: FileDown,
  close: X,
  info: Info,
  options: Settings,
  share: Share2,
  protect: Shield,
  versions: History,
  recover: ArchiveRestore,
  rectangle: RectangleHorizontal,
  roundedRectangle: SquareRoundCorner,
  ellipse: Circle,
  triangle: Triangle,
  diamond: Diamond,
  star: Star,
  line: Slash,
  portrait: RectangleVertical,
  landscape: RectangleHorizontal,
  pasteText: ClipboardType,
  pasteSpecial: ClipboardList,
  removeLink: Unlink,
  acceptAll: CheckCheck,
  rejectAll: ListX,
  heading1: Heading1,
  heading2: Heading2,
  heading3: Heading3,
  normalStyle: Text,
  crop: Crop,
  compress: Minimize2,
  removeBackground: ImageOff,
  nbsp: Space,
  lineBreak: CornerDownLeft,
  selectSentence: TextSelect,
  selectAll: SquareDashedMousePointer,
  keyboard: Keyboard,
  ruler: Ruler,
  navigationPane: PanelLeft,
  reply: MessageSquareReply,
};

/** The names of every icon, in table order. */
export const icons = Object.keys(DRAWINGS);

const NS = 'http://www.w3.org/2000/svg';
const SPRITE_ID = 'wcIconSprite';

/** The drawing inside a lucide SVG text: its elements without the outer `svg`. */
export function innerDrawing(svg) {
  const start = svg.indexOf('>', svg.indexOf('<svg'));
  const end = svg.lastIndexOf('</svg>');
  return svg.slice(start + 1, end).trim();
}

/** One icon's `symbol` as SVG text, on the drawings' 24-unit view box. */
function symbolText(name) {
  return `<symbol id="wc-${name}" viewBox="0 0 24 24" fill="none" stroke="currentColor" `
    + `stroke-width="2" stroke-linecap="round" stroke-linejoin="round">${innerDrawing(DRAWINGS[name])}</symbol>`;
}

/** The whole sprite as SVG text: one `symbol` per icon. */
export function spriteText() {
  return `<svg xmlns="${NS}" style="display:none" aria-hidden="true">${icons.map(symbolText).join('')}</svg>`;
}

/**
 * One icon as a standalone SVG of `px` pixels drawn in `color` (a picture to insert), or null
 * for an unknown name.
 */
export function iconSvgText(name, px, color) {
  if (!Object.prototype.hasOwnProperty.call(DRAWINGS, name)) return null;
  const c = /^#[0-9a-fA-F]{6}$/.test(String(color)) ? color : '#000000';
  return `<svg xmlns="${NS}" width="${px}" height="${px}" viewBox="0 0 24 24" fill="none" stroke="${c}" color="${c}" `
    + `stroke-width="2" stroke-linecap="round" stroke-linejoin="round">${innerDrawing(DRAWINGS[name]).replace(/currentColor/g, c)}</svg>`;
}

/**
 * Puts the sprite into the page once, empty: an icon's symbol is added when it is first drawn, as
 * parsing all of them held the page's start for a tenth of a second and more.
 */
export function installIconSprite(doc = document) {
  if (doc.getElementById(SPRITE_ID)) return;
  const holder = doc.createElement('div');
  holder.id = SPRITE_ID;
  holder.hidden = true;
  holder.innerHTML = `<svg xmlns="${NS}" style="display:none" aria-hidden="true"></svg>`;
  doc.body.prepend(holder);
}

// Symbols asked for since the sprite last grew. They go in together at the end of the task, before
// anything is drawn: every change to the sprite makes the browser redo the icons that use it.
const wanted = new Set();
function addWanted(doc) {
  const names = [...wanted].filter((name) => !doc.getElementById(`wc-${name}`));
  wanted.clear();
  if (!names.length) return;
  installIconSprite(doc);
  doc.getElementById(SPRITE_ID).firstElementChild.insertAdjacentHTML('beforeend', names.map(symbolText).join(''));
}

/** Has the named icon's symbol put into the page's sprite unless it is there. */
function ensureSymbol(name, doc = document) {
  if (wanted.has(name) || doc.getElementById(`wc-${name}`)) return;
  if (!wanted.size) queueMicrotask(() => addWanted(doc));
  wanted.add(name);
}

/** An SVG element of `px` pixels drawing the named icon, or null for an unknown name. */
export function wcIcon(name, px = 17) {
  if (!Object.prototype.hasOwnProperty.call(DRAWINGS, name)) return null;
  ensureSymbol(name);
  const svg = document.createElementNS(NS, 'svg');
  svg.setAttribute('width', String(px));
  svg.setAttribute('height', String(px));
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('class', 'wc-icon');
  const use = document.createElementNS(NS, 'use');
  use.setAttribute('href', `#wc-${name}`);
  svg.append(use);
  return svg;
}
