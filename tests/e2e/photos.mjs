// Feeds of ordinary photos, made by the fake world when first asked (never downloaded), and
// the web processes that draw them: which live, and how much they hold at most.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { get } from 'node:https';
import { setTimeout as sleep } from 'node:timers/promises';

// The address of the `n`th distinct photo of `width` × `height` pixels, under the API's base.
export const photoPath = (width, height, n) => `/content/photos/${width}x${height}-${n}.jpg`;

// Has the world make each of the photos before a launcher asks for them: a page's load waits for
// its pictures, and making a photo of many megapixels takes a moment.
export async function photosMade(world, paths) {
  const ca = readFileSync(world.caFile);
  for (const path of paths) {
    await new Promise((resolve, reject) => get(`${world.base}${path}`, { ca }, (answer) => answer.resume().on('end', resolve)).on('error', reject));
  }
}

// `count` distinct photos as a feed's covers (the core puts the API's base before each).
export function photoFeed(count, width, height) {
  return Array.from({ length: count }, (_, i) => ({
    id: `photo-${width}x${height}-${i + 1}`,
    type: 'news',
    title: `Photo ${i + 1}`,
    text: `Une photo de ${width} × ${height} pixels.`,
    image: photoPath(width, height, i + 1),
  }));
}

// Pictures as a hostile author posts them, made by the fake world (tests/kit/hostile_pictures.cpp):
// each one's header stays within the bounds, while decoding it as it asks costs gigabytes or
// minutes. Each `copies` times (distinct addresses), as a feed's covers.
const HOSTILE = [
  'anime-7000x7000x400.webp', // 400 frames on a 49-megapixel canvas
  'anime-10000x10000x8.webp', // beyond the 50-megapixel bound
  'ecran-100x100-image-23000x23000.gif',
  'passes-2000.jpg', // a progressive JPEG whose last scan repeats 2000 times
];
export function hostileFeed(copies) {
  return HOSTILE.flatMap((name) => Array.from({ length: copies }, (_, n) => ({
    id: `hostile-${n}-${name}`, type: 'news', title: `Piège ${name}`, text: 'Une image piégée.', image: `/content/hostile/${name}?${n}`,
  })));
}

// In the page: whether every community picture in view is drawn.
export const IN_VIEW_DRAWN = `const view = document.querySelector('main').getBoundingClientRect();
  const pictures = [...document.querySelectorAll('main img')].filter((i) => i.getAttribute('src') && !['/bust/', '/face/'].some((p) => i.getAttribute('src').includes(p)))
    .filter((i) => { const r = i.getBoundingClientRect(); return r.width > 0 && r.bottom > view.top && r.top < view.bottom; });
  return pictures.length > 0 && pictures.every((i) => i.complete && i.naturalWidth > 0);`;

function processes() {
  return execFileSync('ps', ['-eo', 'pid=,ppid=,comm='], { encoding: 'utf8' }).trim().split('\n')
    .map((line) => line.trim().split(/\s+/)).map(([pid, ppid, comm]) => ({ pid: Number(pid), ppid: Number(ppid), comm }));
}

// The launcher process: the child the driver started, or the test's own.
export function launcherPid(launcher) {
  if (launcher.process) return launcher.process.pid;
  return processes().find((p) => p.ppid === launcher.driver.pid && p.comm === 'orvelle').pid;
}

// Its web processes.
export const webProcesses = (pid) => processes().filter((p) => p.ppid === pid && p.comm.startsWith('WebKitWebProces')).map((p) => p.pid);

export function residentMb(pid) {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
  } catch {
    return 0; // ended
  }
}

// Every web process seen and the most any held, and the most the launcher itself held, read
// every quarter second until stopped.
export function watchWebProcesses(pid) {
  const seen = new Set();
  let peak = 0;
  let own = 0;
  let running = true;
  const done = (async () => {
    while (running) {
      for (const web of webProcesses(pid)) {
        seen.add(web);
        peak = Math.max(peak, residentMb(web));
      }
      own = Math.max(own, residentMb(pid));
      await sleep(250);
    }
  })();
  return {
    async stop() {
      running = false;
      await done;
      return { processes: [...seen], peakMb: peak, launcherPeakMb: own };
    },
  };
}

// In the page: the community pictures in the main area (players' faces aside), those drawn,
// and those drawn larger than their box asks for (the box in device pixels, rounded up to the
// core's step).
export const DRAWN = `const steps = [64, 128, 192, 256, 384, 512, 768, 1024, 1280, 1600, 1920, 2560, 3200, 3840];
  const step = (px) => steps.find((s) => px <= s) ?? 3840;
  const pictures = [...document.querySelectorAll('main img')].filter((i) => i.getAttribute('src') && !['/bust/', '/face/'].some((p) => i.getAttribute('src').includes(p)));
  const r = (i) => i.getBoundingClientRect();
  return {
    count: pictures.length,
    loading: pictures.filter((i) => !i.complete).length,
    drawn: pictures.filter((i) => i.complete && i.naturalWidth > 0).length,
    larger: pictures.filter((i) => i.naturalWidth > step(Math.ceil(r(i).width * devicePixelRatio)) && i.naturalHeight > step(Math.ceil(r(i).height * devicePixelRatio)))
      .map((i) => i.naturalWidth + 'x' + i.naturalHeight + ' in ' + Math.round(r(i).width) + 'x' + Math.round(r(i).height)),
  };`;

// Scrolls the main area to its end in steps of a screen, pausing on each, then back to the top.
export async function scrollThrough(launcher, pauseMs = 300) {
  const at = (top) => launcher.run('const main = document.querySelector("main"); main.scrollTo({ top: arguments[0] }); return main.scrollHeight - main.clientHeight;', top);
  const end = await at(0);
  for (let top = 0; top <= end; top += 600) {
    await at(top);
    await sleep(pauseMs);
  }
  for (let top = end; top >= 0; top -= 600) {
    await at(top);
    await sleep(pauseMs);
  }
  await at(0);
}
