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

// Once the pictures in view have settled: the broken ones, and those of them still shown or
// taken out of the layout.
export async function brokenPictures(launcher) {
  const { broken } = await eventually(async () => {
    const state = await launcher.run(PICTURES);
    return state.loading === 0 && state;
  });
  return { broken, faults: broken.filter((b) => b.visibility !== 'hidden' || b.display === 'none') };
}
