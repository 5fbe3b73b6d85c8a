// Shrinking one-line titles until they fit their box.

// The size in pixels, or null when the title must wrap again at the minimum.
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

export function fitTextPxSize(minPx: number, maxPx: number, space: number, contentWidth: number): number {
  if (space <= 0 || contentWidth <= space) return maxPx;
  return Math.max(minPx, Math.floor((maxPx * space) / contentWidth));
}

function rootFontPx(): number {
  const size = parseFloat(getComputedStyle(document.documentElement).fontSize);
  return Number.isFinite(size) && size > 0 ? size : 16;
}

// Runs `apply` when attached, when the parent is resized and once the fonts have loaded.
function watch(node: HTMLElement, apply: () => void) {
  apply();
  const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => apply());
  if (node.parentElement) observer?.observe(node.parentElement);
  let live = true;
  document.fonts?.ready.then(() => live && apply(), () => {});
  return () => {
    live = false;
    observer?.disconnect();
  };
}

export type FitTextOptions = { min: number; max: number; text?: string };

export function fitText(node: HTMLElement, options: FitTextOptions) {
  let current = options;
  const apply = () => {
    const root = rootFontPx();
    node.style.whiteSpace = 'nowrap';
    node.style.overflow = 'hidden';
    node.style.fontSize = `${current.max}rem`;
    const { px, wrap } = fitTextSize(current.min, current.max, root, node.clientWidth, node.scrollWidth);
    node.style.fontSize = `${px}px`;
    if (wrap) node.style.whiteSpace = 'normal';
  };
  const stop = watch(node, apply);
  return {
    update(next: FitTextOptions) {
      current = next;
      apply();
    },
    destroy: stop,
  };
}

export function fitTextPx(node: HTMLElement, options: { min: number; max: number }) {
  let current = options;
  const apply = () => {
    const parent = node.parentElement;
    if (!parent) return;
    const style = getComputedStyle(parent);
    const space = parent.clientWidth - parseFloat(style.paddingLeft || '0') - parseFloat(style.paddingRight || '0');
    node.style.fontSize = `${current.max}px`;
    node.style.fontSize = `${fitTextPxSize(current.min, current.max, space, node.scrollWidth)}px`;
  };
  const stop = watch(node, apply);
  return {
    update(next: { min: number; max: number }) {
      current = next;
      apply();
    },
    destroy: stop,
  };
}
