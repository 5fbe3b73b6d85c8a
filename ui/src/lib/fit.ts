// Shrinking one-line titles until they fit their box. A title that does not fit even at its
// smallest size wraps again, and may break inside a word: a word wider than the box (a long
// name, a run of letters) would otherwise be cut where it meets the box's edge, with no sign.

// The size in pixels, and whether the title must wrap again at the minimum.
export function fitTextSize(
  minRem: number,
  maxRem: number,
  rootPx: number,
  boxWidth: number,
  contentWidth: number,
): { px: number; wrap: boolean } {
  const maxPx = maxRem * rootPx;
  if (contentWidth <= boxWidth || boxWidth <= 0) return { px: maxPx, wrap: false };
  const fitting = Math.floor((maxRem * rootPx * boxWidth) / contentWidth);
  const minPx = minRem * rootPx;
  if (fitting < minPx) return { px: minPx, wrap: true };
  return { px: Math.max(minPx, fitting), wrap: false };
}

export function fitTextPxSize(minPx: number, maxPx: number, space: number, contentWidth: number): { px: number; wrap: boolean } {
  if (space <= 0 || contentWidth <= space) return { px: maxPx, wrap: false };
  const fitting = Math.floor((maxPx * space) / contentWidth);
  if (fitting < minPx) return { px: minPx, wrap: true };
  return { px: fitting, wrap: false };
}

function setWrapping(node: HTMLElement, wrap: boolean) {
  node.style.whiteSpace = wrap ? 'normal' : 'nowrap';
  node.style.overflowWrap = wrap ? 'anywhere' : '';
}

// Every title waiting to be fitted is fitted in one pass: all prepared (style writes), then
// all measured (layout reads, one layout for all), then all sized (style writes). A read
// after each title's write would lay the page out again for every title.
type Fitting = { prepare: () => void; measure: (rootPx: number) => () => void };

const waiting = new Set<Fitting>();
let queued = false;

function schedule(fitting: Fitting) {
  waiting.add(fitting);
  if (queued) return;
  queued = true;
  queueMicrotask(fitAll);
}

function fitAll() {
  queued = false;
  const batch = [...waiting];
  waiting.clear();
  for (const fitting of batch) fitting.prepare();
  const root = rootFontPx();
  const sizes = batch.map((fitting) => fitting.measure(root));
  for (const size of sizes) size();
}

function rootFontPx(): number {
  const size = parseFloat(getComputedStyle(document.documentElement).fontSize);
  return Number.isFinite(size) && size > 0 ? size : 16;
}

// One observer for all parents: its single callback fits every resized title in one pass.
// Made at the first use (there is none under jsdom).
const watched = new Map<Element, Set<Fitting>>();
let resizes: ResizeObserver | undefined;

function observe(parent: Element) {
  if (typeof ResizeObserver === 'undefined') return;
  resizes ??= new ResizeObserver((entries) => entries.forEach((entry) => watched.get(entry.target)?.forEach(schedule)));
  resizes.observe(parent);
}

// Fits when attached, when the parent is resized and once the fonts have loaded.
function watch(node: HTMLElement, fitting: Fitting) {
  schedule(fitting);
  const parent = node.parentElement;
  if (parent) {
    if (!watched.has(parent)) {
      watched.set(parent, new Set());
      observe(parent);
    }
    watched.get(parent)!.add(fitting);
  }
  let live = true;
  document.fonts?.ready.then(() => live && schedule(fitting), () => {});
  return {
    again: () => schedule(fitting),
    stop() {
      live = false;
      waiting.delete(fitting);
      const siblings = parent && watched.get(parent);
      siblings?.delete(fitting);
      if (parent && siblings?.size === 0) {
        watched.delete(parent);
        resizes?.unobserve(parent);
      }
    },
  };
}

export type FitTextOptions = { min: number; max: number; text?: string };

export function fitText(node: HTMLElement, options: FitTextOptions) {
  let current = options;
  const fitting = watch(node, {
    prepare() {
      setWrapping(node, false);
      node.style.overflow = 'hidden';
      node.style.fontSize = `${current.max}rem`;
    },
    measure(root) {
      const { px, wrap } = fitTextSize(current.min, current.max, root, node.clientWidth, node.scrollWidth);
      return () => {
        node.style.fontSize = `${px}px`;
        if (wrap) setWrapping(node, true);
      };
    },
  });
  return {
    update(next: FitTextOptions) {
      current = next;
      fitting.again();
    },
    destroy: fitting.stop,
  };
}

export function fitTextPx(node: HTMLElement, options: { min: number; max: number }) {
  let current = options;
  const fitting = watch(node, {
    prepare() {
      setWrapping(node, false);
      node.style.fontSize = `${current.max}px`;
    },
    measure() {
      const parent = node.parentElement;
      if (!parent) return () => {};
      const style = getComputedStyle(parent);
      const space = parent.clientWidth - parseFloat(style.paddingLeft || '0') - parseFloat(style.paddingRight || '0');
      const { px, wrap } = fitTextPxSize(current.min, current.max, space, node.scrollWidth);
      return () => {
        node.style.fontSize = `${px}px`;
        if (wrap) setWrapping(node, true);
      };
    },
  });
  return {
    update(next: { min: number; max: number }) {
      current = next;
      fitting.again();
    },
    destroy: fitting.stop,
  };
}
