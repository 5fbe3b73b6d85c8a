// Draws the stand-in pictures of the interface at their final sizes: the horizontal logo
// (PNG, transparent) and the two photographs (WebP, through cwebp from Debian's "webp").
// Run with `npm run pictures`; the results are committed, so a build needs neither.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

const out = new URL('../src/assets/', import.meta.url).pathname;

function crc32(bytes) {
  let c, crc = 0xffffffff;
  for (const b of bytes) {
    c = (crc ^ b) & 0xff;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crc = (crc >>> 8) ^ c;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// RGBA pixels to a PNG file (8-bit, colour type 6, no filtering).
function png(width, height, rgba) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) rgba.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
const mix = (a, b, t) => a.map((v, i) => Math.round(v + (b[i] - v) * t));
const theme = { bg: hex('#131322'), panel: hex('#1d1c33'), indigo: hex('#6b63ee'), violet: hex('#a45de3'),
  blue: hex('#4facfe'), gold: hex('#fee75c') };

// A photograph stand-in: a dusk gradient, soft light spots and a row of arches.
function photo(width, height, spots, arches) {
  const px = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      let c = mix(theme.panel, theme.bg, y / height);
      for (const s of spots) {
        const d = Math.hypot(x - s.x * width, y - s.y * height) / (s.r * width);
        if (d < 1) c = mix(c, s.color, (1 - d) * (1 - d) * s.a);
      }
      const archW = width / arches, ax = (x % archW) / archW - 0.5, top = height * 0.45;
      if (y > top + Math.sqrt(Math.max(0, 0.16 - ax * ax)) * -height * 0.3 + height * 0.12 && Math.abs(ax) < 0.4)
        c = mix(c, theme.bg, 0.55);
      px.set([...c, 255], (y * width + x) * 4);
    }
  }
  return px;
}

// The logo stand-in: "ORVELLE" in block capitals on a transparent background.
const glyphs = {
  O: ['11111', '10001', '10001', '10001', '10001', '10001', '11111'],
  R: ['11110', '10001', '10001', '11110', '10100', '10010', '10001'],
  V: ['10001', '10001', '10001', '10001', '01010', '01010', '00100'],
  E: ['11111', '10000', '10000', '11110', '10000', '10000', '11111'],
  L: ['10000', '10000', '10000', '10000', '10000', '10000', '11111'],
};
function logo(width, height) {
  const px = Buffer.alloc(width * height * 4);
  const word = 'ORVELLE', cell = 20, gap = cell * 2;
  const textW = word.length * 5 * cell + (word.length - 1) * gap;
  const x0 = Math.round((width - textW) / 2), y0 = Math.round((height - 7 * cell) / 2);
  [...word].forEach((ch, i) => {
    glyphs[ch].forEach((row, gy) => [...row].forEach((bit, gx) => {
      if (bit !== '1') return;
      for (let y = 0; y < cell; y++)
        for (let x = 0; x < cell; x++) {
          const X = x0 + i * (5 * cell + gap) + gx * cell + x, Y = y0 + gy * cell + y;
          px.set([...mix(theme.indigo, theme.violet, X / width), 255], (Y * width + X) * 4);
        }
    }));
  });
  return px;
}

function webp(name, width, height, rgba) {
  const dir = mkdtempSync(join(tmpdir(), 'pictures-'));
  try {
    writeFileSync(join(dir, 'in.png'), png(width, height, rgba));
    execFileSync('cwebp', ['-quiet', '-q', '70', join(dir, 'in.png'), '-o', join(out, name)]);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

writeFileSync(join(out, 'logo-horizontal.png'), png(1000, 205, logo(1000, 205)));
webp('login-hall.webp', 2000, 1080, photo(2000, 1080, [
  { x: 0.2, y: 0.15, r: 0.5, color: theme.indigo, a: 0.8 }, { x: 0.85, y: 0.3, r: 0.35, color: theme.gold, a: 0.35 }], 5));
webp('welcome-courtyard.webp', 1600, 864, photo(1600, 864, [
  { x: 0.7, y: 0.1, r: 0.6, color: theme.blue, a: 0.6 }, { x: 0.15, y: 0.5, r: 0.3, color: theme.violet, a: 0.6 }], 3));
