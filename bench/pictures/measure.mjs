// The web process's peak resident memory (and how many web processes there were) while the
// page shows feeds and an article of photos, beside the launcher's own peak and its picture
// decoding processes' (as each ended, from the launcher of a build with test hooks), and the
// time from the launcher's start until the pictures in view are drawn: each case in a launcher of
// its own, signed in, at 1100×700; the pictures drawn, AT_REST_MS at rest, then scrolled to
// the end and back. Goal: one web process throughout, and each peak within 1.5 × the
// 1920×1080 feed's.
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { eventually } from '../../tests/e2e/launcher.mjs';
import { DRAWN, IN_VIEW_DRAWN, hostileFeed, launcherPid, photoFeed, photoPath, photosMade, scrollThrough, watchWebProcesses } from '../../tests/e2e/photos.mjs';
import { World, click, waitFor } from '../../tests/e2e/world.mjs';

const AT_REST_MS = Number(process.env.ORVELLE_BENCH_REST_MS ?? 40_000);
const GOAL = 1.5;
const ARTICLE = 'guide-de-la-saison-4';
const demo = JSON.parse(readFileSync(new URL('../../tests/kit/content/articles.json', import.meta.url), 'utf8'));

// Each case: its label, how the world is set, and what the page opens.
const feed = (count, width, height) => ({
  label: `home feed, ${count} × ${width}×${height}`,
  count,
  set: async (world) => {
    const items = photoFeed(count, width, height);
    await photosMade(world, items.map((item) => item.image));
    await world.script({ method: 'GET', path: '/feed', status: 200, body: { items } });
  },
  open: async () => {},
});
const CASES = [
  feed(40, 1920, 1080),
  {
    label: 'hostile feed: 8 pictures as a hostile author posts them, among 6 photos of 1920×1080',
    hostile: true,
    set: async (world) => {
      const photos = photoFeed(6, 1920, 1080);
      const items = hostileFeed(2).flatMap((item, i) => (photos[i] ? [item, photos[i]] : [item]));
      await photosMade(world, items.map((item) => item.image));
      await world.script({ method: 'GET', path: '/feed', status: 200, body: { items } });
    },
    open: async () => {},
  },
  feed(20, 4000, 3000),
  feed(10, 6000, 4000),
  feed(5, 8000, 6000),
  {
    label: 'article, 12 × 4000×3000',
    count: 12,
    set: async (world) => {
      const article = structuredClone(demo.articles.find((a) => a.slug === ARTICLE));
      article.image = null;
      const photos = Array.from({ length: 12 }, (_, i) => photoPath(4000, 3000, 100 + i));
      await photosMade(world, photos);
      article.blocks = Array.from({ length: 12 }, (_, i) => [
        { t: 'paragraph', children: [{ t: 'text', text: `Photo ${i + 1}.` }] },
        { t: 'image', src: `${world.base}${photos[i]}`, alt: '', layout: 'full' },
      ]).flat();
      await world.script({ method: 'GET', path: `/articles/${ARTICLE}`, status: 200, body: article });
      await world.script({ method: 'GET', path: '/feed', status: 200, body: { items: [{ id: 'guide', type: 'news', title: 'Le guide', text: 'En photos.', image: null, article: ARTICLE }] } });
    },
    open: async (launcher) => {
      await click(launcher, "Lire l'article");
      await waitFor(launcher, 'return document.querySelector("main")?.dataset.view === "article" && document.querySelectorAll(".ov-prose img").length === 12');
    },
  },
];

const world = await new World({ args: ['--keep-used-refresh-tokens'] }).start();
try {
  const stored = await world.signedIn('player');
  await stored.stop();
  console.log(`web process, peak resident memory; ${AT_REST_MS / 1000} s at rest, then scrolled to the end and back, at 1100×700 (goal: one web process, each peak ≤ ${GOAL} × the 1920×1080 feed's)`);
  let floor = null;
  // ORVELLE_BENCH_ONLY: the cases whose label holds it.
  for (const c of CASES.filter((c) => !process.env.ORVELLE_BENCH_ONLY || c.label.includes(process.env.ORVELLE_BENCH_ONLY))) {
    await world.clearScripts();
    await c.set(world);
    const peaks = join(mkdtempSync(join(tmpdir(), 'orvelle-bench-')), 'decoders');
    const started = Date.now();
    const launcher = await world.launcher({ root: stored.root, env: { ORVELLE_PICTURE_PEAKS: peaks } });
    try {
      await launcher.resize(1100, 700);
      const watch = watchWebProcesses(launcherPid(launcher));
      await waitFor(launcher, 'return !!document.querySelector("[data-testid=account-name]")');
      await c.open(launcher);
      // The pictures come in as the page is scrolled to them: first those in view.
      let drawnMs = null;
      if (c.hostile) await eventually(async () => (await launcher.run(DRAWN)).drawn > 0, { tries: 1200, every: 250 });
      else {
        await eventually(() => launcher.run(IN_VIEW_DRAWN), { tries: 2400, every: 100 });
        drawnMs = Date.now() - started;
      }
      await sleep(AT_REST_MS);
      await scrollThrough(launcher, 1000);
      await sleep(2000);
      const drawn = await launcher.run(DRAWN);
      const { processes, peakMb, launcherPeakMb } = await watch.stop();
      const decoders = existsSync(peaks) ? readFileSync(peaks, 'utf8').trim().split('\n').map(Number) : [];
      floor ??= peakMb;
      const ratio = peakMb / floor;
      const met = processes.length === 1 && ratio <= GOAL;
      console.log(`${c.label}: ${Math.round(peakMb)} MB (${ratio.toFixed(2)} ×), ${processes.length} web process${processes.length > 1 ? 'es' : ''}, ` +
        `${drawn.drawn} of ${drawn.count} pictures drawn, ${drawn.larger.length} larger than their box${met ? '' : ' — GOAL MISSED'}; ` +
        `launcher ${Math.round(launcherPeakMb)} MB, ${decoders.length} decodings, each at most ${Math.round(Math.max(0, ...decoders) / 1024)} MB` +
        `${drawnMs === null ? '' : `; drawn in view ${(drawnMs / 1000).toFixed(1)} s after the start`}`);
    } finally {
      await launcher.stop();
    }
  }
} finally {
  await world.stop();
}
