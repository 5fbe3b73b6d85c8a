// Broken pictures as a person would see them: a picture that failed to load must be hidden
// (no browser "?" icon in a frame) and keep its box (nothing beside it moves).
import { eventually } from './launcher.mjs';

const PICTURES = `const inView = (i) => { const r = i.getBoundingClientRect(); return r.bottom > 0 && r.top < innerHeight && r.right > 0 && r.left < innerWidth; };
  const all = [...document.images].filter((i) => i.getAttribute('src'));
  return {
    loading: all.filter((i) => !i.complete && inView(i)).length,
    broken: all.filter((i) => i.complete && i.naturalWidth === 0).map((i) => {
      const style = getComputedStyle(i);
      return { src: i.getAttribute('src'), visibility: style.visibility, display: style.display };
    }),
  };`;

// A picture's error is handled a moment after the browser marks it complete: a fault seen
// once may be a hiding on its way, and counts only when it lasts this long.
const FAULT_LASTS_MS = 2000;

// Once the page has settled (no picture in view loading, and two readings in a row alike):
// the broken pictures, and those of them still shown or taken out of the layout.
export async function brokenPictures(launcher) {
  let previous = null;
  let faultySince = null;
  return eventually(async () => {
    const state = await launcher.run(PICTURES);
    const reading = JSON.stringify(state);
    const settled = state.loading === 0 && reading === previous;
    previous = reading;
    const faults = state.broken.filter((b) => b.visibility !== 'hidden' || b.display === 'none');
    if (!settled || !faults.length) {
      faultySince = null;
      return settled && { broken: state.broken, faults };
    }
    faultySince ??= Date.now();
    return Date.now() - faultySince >= FAULT_LASTS_MS && { broken: state.broken, faults };
  });
}

// In the page: the address a picture stands for. Community pictures load through the core's
// route at their drawn size ("/picture?src=…&w=…"); the page's own load as they are.
export const PICTURE_OF = `const pictureOf = (img) => {
    const address = img?.getAttribute('src') ?? null;
    return address?.startsWith('/picture?') ? new URLSearchParams(address.slice('/picture?'.length)).get('src') : address;
  };`;
