// The home view's time to usable at start-up, stored account, with a feed of 10, 1,000 and
// 3,000 items: from the page's start (its clock's origin) to the first moment the page
// answers with every card of the feed in place and two frames drawn after it. A page busy
// laying itself out answers late, so the time includes every layout the cards cost. The first
// answer comes after the page's load event at the earliest (WebDriver waits for it): a small
// feed's figure is that floor.
// ORVELLE_BENCH_BASELINE (an earlier build's launcher) is measured in the same run, its
// starts interleaved with this build's. Goal: time grows linearly with the feed's length.
import { readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { World } from '../../tests/e2e/world.mjs';

const SIZES = [10, 1000, 3000];
const STARTS = 3;
const LIMIT_MS = 600000;
const POLL_MS = 20;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The world's own feed items, repeated with titles of many lengths, so that titles need fitting;
// without its deliberately slow picture, which would hold the page's load event, and WebDriver's
// first script with it.
const content = (name) => JSON.parse(readFileSync(new URL(`../../tests/kit/content/${name}`, import.meta.url), 'utf8'));
const slow = content('images.json').slow.map((name) => `/content/images/${name}`);
const models = content('feed.json').items.map((item) => (slow.includes(item.image) ? { ...item, image: null } : item));
const feedOf = (size) =>
  Array.from({ length: size }, (_, i) => {
    const model = models[i % models.length];
    return { ...model, id: `${model.id}-${i}`, title: `${model.title} ${'n° '.repeat(i % 7)}${i}` };
  });

// In the page: null until every card is in; then the page clock once two frames are drawn.
const USABLE = `const [cards] = arguments;
  if (!document.querySelector('.home') || document.querySelectorAll('.article-card').length < cards) return null;
  await new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(drawn))));
  return performance.now();`;

async function timeToUsable(world, root, executable, size) {
  const launcher = await world.launcher({ root, executable });
  try {
    await launcher.request('POST', `/session/${launcher.session}/timeouts`, { script: LIMIT_MS });
    const end = Date.now() + LIMIT_MS;
    while (Date.now() < end) {
      const at = await launcher.run(USABLE, size - 1);
      if (at !== null) return at;
      await sleep(POLL_MS);
    }
    throw new Error(`the home with ${size} items was not usable after ${LIMIT_MS / 1000} s`);
  } finally {
    await launcher.stop();
  }
}

// The world renews the stored account's session at every start, however the previous one ended.
const world = await new World({ args: ['--keep-used-refresh-tokens'] }).start();
try {
  const stored = await world.signedIn('host');
  await stored.stop();
  const builds = [['', process.env.ORVELLE_BINARY]];
  if (process.env.ORVELLE_BENCH_BASELINE) builds.push([' (baseline)', process.env.ORVELLE_BENCH_BASELINE]);
  console.log(`home view, stored account: time to usable from the page's start, median of ${STARTS} starts (goal: linear in the feed's length)`);
  for (const size of SIZES) {
    await world.clearScripts();
    await world.script({ method: 'GET', path: '/feed', status: 200, body: { items: feedOf(size) } });
    // Interleaved, so that a slower moment of the machine weighs on all alike.
    const times = builds.map(() => []);
    for (let i = 0; i < STARTS; i++) {
      for (const [b, [, binary]] of builds.entries()) times[b].push(await timeToUsable(world, stored.root, binary, size));
    }
    builds.forEach(([label], b) => {
      const xs = times[b];
      console.log(`${size} items${label}: median ${median(xs).toFixed(0)} ms (${xs.map((x) => x.toFixed(0)).join(', ')})`);
    });
  }
} finally {
  await world.stop();
}
