// Community pictures are drawn at the size of their box, never at the size of their file: the
// core serves each one scaled to the box's width and height in device pixels, rounded up to a
// few steps so that boxes of nearly one size share one picture. A photo of 48 megapixels in a
// card costs the page what the card shows of it.

// The core's route; it fetches http(s) addresses only.
export const PICTURE_ROUTE = '/picture';
// The same steps as the core's.
export const PICTURE_STEPS = [64, 128, 192, 256, 384, 512, 768, 1024, 1280, 1600, 1920, 2560, 3200, 3840];

export function pictureStep(pixels: number): number {
  return PICTURE_STEPS.find((step) => pixels <= step) ?? PICTURE_STEPS[PICTURE_STEPS.length - 1];
}

// After the page's process ran out of memory, the core loads the page again with this mark:
// it then draws no community picture until the launcher restarts, and says why in one line.
export const WITHOUT_PICTURES = 'sans-images';
export const PICTURES_OFF_NOTICE =
  "L'affichage du launcher s'est arrêté faute de mémoire : les images restent masquées jusqu'au redémarrage du launcher.";

export function picturesOff(): boolean {
  return new URLSearchParams(globalThis.location?.search ?? '').has(WITHOUT_PICTURES);
}

const WEB = /^https?:\/\/\S+$/i;
// The community's own path, which the core turns into the API's https address before the page
// sees it: never one of the page's files.
const CONTENT_IMAGES = '/content/images/';

// The address an <img> loads for `address` drawn in a box of `width` × `height` device pixels
// (a height of 0: whatever the width gives); a picture of the page's own (its bundled photos)
// as it is; null for anything else, or for every community picture once pictures are off.
export function drawnAddress(address: string, width: number, height: number): string | null {
  if (address.startsWith('/') && !address.startsWith('//') && !address.startsWith(CONTENT_IMAGES)) return address;
  if (!WEB.test(address) || picturesOff()) return null;
  const query = new URLSearchParams({ src: address, w: String(pictureStep(width)) });
  if (height > 0) query.set('h', String(pictureStep(height)));
  return `${PICTURE_ROUTE}?${query}`;
}

// Loads `address` into the picture at the size of its box, once it has one, and a larger one
// when the box grows past its step in either direction (never a smaller one: it is already
// there). A box with no height of its own (0 before a picture gives it one) follows its
// picture: only its width counts. A picture that cannot be drawn fails as a broken one does,
// so the page's fallbacks hear it.
export function drawnPicture(img: HTMLImageElement, address: string | null | undefined) {
  let current = address ?? null;
  let askedWidth = 0;
  let askedHeight = 0;
  let ownHeight = false;
  const ask = () => {
    if (current === null) return;
    const box = img.getBoundingClientRect();
    if (box.width <= 0) return;
    const scale = globalThis.devicePixelRatio || 1;
    if (askedWidth === 0) ownHeight = box.height > 0;
    const width = pictureStep(Math.ceil(box.width * scale));
    const height = ownHeight ? pictureStep(Math.ceil(box.height * scale)) : 0;
    // A picture already as tall as the box needs no other (a box whose height comes from its
    // picture, a least height).
    const taller = height > askedHeight && !(img.complete && img.naturalHeight >= height);
    if (width <= askedWidth && !taller) return;
    askedWidth = Math.max(width, askedWidth);
    askedHeight = Math.max(height, askedHeight);
    const src = drawnAddress(current, askedWidth, askedHeight);
    if (src === null) {
      img.removeAttribute('src');
      img.dispatchEvent(new Event('error'));
    } else img.src = src;
  };
  const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(ask);
  resized?.observe(img);
  ask();
  return {
    update(next: string | null | undefined) {
      if ((next ?? null) === current) return;
      current = next ?? null;
      askedWidth = 0;
      askedHeight = 0;
      if (current === null) img.removeAttribute('src');
      ask();
    },
    destroy() {
      resized?.disconnect();
    },
  };
}
