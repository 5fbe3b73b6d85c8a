// Brings a picture to at most 1600 px wide and under 1 MiB of JPEG before it is sent.

export const MAX_WIDTH = 1600;
export const MAX_BYTES = 1_048_576;
export const QUALITIES = [0.86, 0.78, 0.7, 0.6, 0.5];
export const TOO_HEAVY = 'Image trop lourde même réduite : choisissez-en une plus simple.';
export const NO_CANVAS = "Impossible de préparer l'image.";

export type Bitmap = { width: number; height: number; close(): void };
export type ImageTools<S> = {
  decode(file: Blob): Promise<Bitmap>;
  // The drawn surface, or null when no 2D drawing context can be had.
  draw(bitmap: Bitmap, width: number, height: number): S | null;
  encode(surface: S, quality: number): Promise<Uint8Array>;
};

export async function compressImage<S>(file: Blob, tools: ImageTools<S>): Promise<Uint8Array> {
  const bitmap = await tools.decode(file);
  try {
    const scale = Math.min(1, MAX_WIDTH / bitmap.width);
    const surface = tools.draw(bitmap, Math.round(bitmap.width * scale), Math.round(bitmap.height * scale));
    if (!surface) throw new Error(NO_CANVAS);
    for (const quality of QUALITIES) {
      const bytes = await tools.encode(surface, quality);
      if (bytes.length <= MAX_BYTES) return bytes;
    }
    throw new Error(TOO_HEAVY);
  } finally {
    bitmap.close();
  }
}

// The page's own tools: the browser's decoder and a canvas.
export const canvasTools: ImageTools<HTMLCanvasElement> = {
  decode: (file) => createImageBitmap(file),
  draw(bitmap, width, height) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    if (!context) return null;
    context.drawImage(bitmap as unknown as ImageBitmap, 0, 0, width, height);
    return canvas;
  },
  encode: (canvas, quality) =>
    new Promise((resolve, reject) =>
      canvas.toBlob(
        (blob) => (blob ? blob.arrayBuffer().then((b) => resolve(new Uint8Array(b)), reject) : reject(new Error(NO_CANVAS))),
        'image/jpeg',
        quality,
      ),
    ),
};
