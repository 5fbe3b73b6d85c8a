// Shortens a floated picture that would push a single line of the next text aside.

export type Box = { top: number; bottom: number; isImageBox: boolean; lineHeight: number | null };

export const OVERHANG_LINES = 1.05;
export const GAP_PX = 18;
export const MIN_HEIGHT_PX = 80;

// The new image height, or null when it stays as it is. `after` starts with the second
// element after the box (the first is the text beside it).
export function shortenedHeight(floatBottom: number, imageHeight: number, after: Box[]): number | null {
  for (const el of after) {
    if (el.top >= floatBottom || el.isImageBox) return null;
    if (el.lineHeight === null) continue;
    const overhang = floatBottom - el.top;
    if (overhang <= OVERHANG_LINES * el.lineHeight) {
      const height = imageHeight - overhang - GAP_PX;
      return height >= MIN_HEIGHT_PX ? height : null;
    }
    return null;
  }
  return null;
}

const FLOATING = new Set(['left', 'right', 'portrait']);

function boxOf(el: Element): Box {
  const rect = el.getBoundingClientRect();
  const lh = parseFloat(getComputedStyle(el).lineHeight);
  return {
    top: rect.top,
    bottom: rect.bottom,
    isImageBox: el.classList.contains('ov-img-box'),
    lineHeight: Number.isFinite(lh) ? lh : null,
  };
}

function run(container: HTMLElement) {
  const boxes = [...container.querySelectorAll<HTMLElement>('.ov-img-box')].filter((b) =>
    FLOATING.has(b.dataset.layout ?? ''),
  );
  for (const box of boxes) box.querySelector('img')?.style.removeProperty('height');
  const heights: [HTMLImageElement, number][] = [];
  for (const box of boxes) {
    const img = box.querySelector('img');
    if (!img || getComputedStyle(box).float === 'none') continue;
    const rect = box.getBoundingClientRect();
    const floatBottom = rect.bottom + parseFloat(getComputedStyle(box).marginBottom || '0');
    const after: Box[] = [];
    let el = box.nextElementSibling?.nextElementSibling ?? null;
    for (; el; el = el.nextElementSibling) after.push(boxOf(el));
    const height = shortenedHeight(floatBottom, img.getBoundingClientRect().height, after);
    if (height !== null) heights.push([img, height]);
  }
  for (const [img, height] of heights) img.style.height = `${height}px`;
}

export function fitFloatImages(container: HTMLElement) {
  let frame = 0;
  const schedule = () => {
    if (frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      run(container);
    });
  };
  schedule();
  const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(schedule);
  resize?.observe(container);
  const mutation = typeof MutationObserver === 'undefined' ? null : new MutationObserver(schedule);
  mutation?.observe(container, { childList: true, subtree: true, characterData: true });
  container.addEventListener('load', schedule, true);
  let live = true;
  document.fonts?.ready.then(() => live && schedule(), () => {});
  return {
    destroy() {
      live = false;
      if (frame) cancelAnimationFrame(frame);
      resize?.disconnect();
      mutation?.disconnect();
      container.removeEventListener('load', schedule, true);
    },
  };
}
