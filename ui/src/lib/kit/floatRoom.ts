// While an element floats over the window's bottom edge (the update card), the root holds the
// room it takes, from its top to the window's bottom plus a gap; every scrolling area keeps
// that much room at its end (the theme's `.scroll-area`), so nothing has to stay under it.
export const FLOAT_ROOM = '--float-room';
const GAP = 16;

export function floatRoom(node: HTMLElement, root: HTMLElement = document.documentElement) {
  const measure = () => {
    const room = Math.ceil(window.innerHeight - node.getBoundingClientRect().top) + GAP;
    root.style.setProperty(FLOAT_ROOM, `${Math.max(0, room)}px`);
  };
  measure();
  const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
  observer?.observe(node);
  window.addEventListener('resize', measure);
  return {
    destroy() {
      observer?.disconnect();
      window.removeEventListener('resize', measure);
      root.style.removeProperty(FLOAT_ROOM);
    },
  };
}

// The room held now, in pixels (0 while nothing floats).
export function floatRoomNow(root: HTMLElement = document.documentElement): number {
  return parseFloat(root.style.getPropertyValue(FLOAT_ROOM)) || 0;
}
