// Whether the whole of `element` can be seen now: inside the window and inside every
// scrolling area around it.
export function wholeInSight(element: Element): boolean {
  const r = element.getBoundingClientRect();
  if (r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth) return false;
  for (let area = element.parentElement; area; area = area.parentElement) {
    if (!['auto', 'scroll', 'hidden'].includes(getComputedStyle(area).overflowY)) continue;
    const frame = area.getBoundingClientRect();
    if (r.top < frame.top || r.bottom > frame.bottom) return false;
  }
  return true;
}
