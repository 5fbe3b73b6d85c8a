// Start-up without WebDriver: from the launcher's start to the first frame of the sign-in
// screen and of the home view (a stored account), seen on the screen itself, beside the
// floor: a minimal GTK window with a WebKitGTK view showing a static page, started the same
// way in the same run. Then the memory of each, a few seconds after that first frame.
// ORVELLE_BENCH_BASELINE (an earlier build's launcher) is measured in the same run, its
// starts interleaved with this build's.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { World } from '../../tests/e2e/world.mjs';

const tools = process.env.ORVELLE_BENCH_TOOLS;
const STARTS = 7;
const MEMORY_STARTS = 3;
const SETTLE_MS = 5000; // the home view's pictures are in by then
const ACCENT = '6b63ee'; // the sign-in button and the floor's page
const NAV_CURRENT = '2e2d54'; // the current entry of the sidebar

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The milliseconds to the first frame and, with `settle`, the memory (kB) by process kind.
function firstPixels(colour, count, program, env, settle) {
  const args = [...(settle ? ['--settle', String(settle)] : []), colour, String(count), '30000', '--', program];
  const out = execFileSync(join(tools, 'first-pixels'), args, { env, encoding: 'utf8' }).trim().split('\n');
  const memory = {};
  for (const line of out.slice(1)) {
    const [, kind, rss, pss] = line.split(' ');
    memory[kind] = { rss: Number(rss), pss: Number(pss) };
  }
  return { ms: Number.parseFloat(out[0]), memory };
}

// The world renews the stored account's session at every start, however the previous one ended.
const world = await new World({ args: ['--keep-used-refresh-tokens'] }).start();
try {
  const signedOut = await world.launcher({ browser: false });
  await signedOut.stop();
  const stored = await world.signedIn('host');
  await stored.stop();

  const builds = [['', process.env.ORVELLE_BINARY]];
  if (process.env.ORVELLE_BENCH_BASELINE) builds.push([' (baseline)', process.env.ORVELLE_BENCH_BASELINE]);
  const subjects = [['floor (GTK window, WebKitGTK view, static page)', ACCENT, 10000, join(tools, 'floor'), signedOut.env]];
  for (const [label, binary] of builds) {
    subjects.push([`sign-in screen${label}`, ACCENT, 10000, binary, signedOut.env]);
    subjects.push([`home view, stored account${label}`, NAV_CURRENT, 2000, binary, stored.env]);
  }
  const start = (subject, settle) => firstPixels(subject[1], subject[2], subject[3], subject[4], settle);

  // Interleaved, so that a slower moment of the machine weighs on all alike.
  const times = subjects.map(() => []);
  for (let i = 0; i < STARTS; i++) subjects.forEach((subject, s) => times[s].push(start(subject).ms));
  const floor = median(times[0]);
  console.log(`start-up to the first frame on screen, ${STARTS} starts each, no WebDriver (goals: sign-in ≤ 1.15 ×, home ≤ 1.5 × the floor)`);
  subjects.forEach(([name], s) => {
    const xs = times[s];
    console.log(`${name}: median ${median(xs).toFixed(0)} ms (${xs.map((x) => x.toFixed(0)).join(', ')}), ${(median(xs) / floor).toFixed(2)} × the floor`);
  });

  const memories = subjects.map(() => []);
  for (let i = 0; i < MEMORY_STARTS; i++) subjects.forEach((subject, s) => memories[s].push(start(subject, SETTLE_MS).memory));
  const mb = (kb) => (kb / 1024).toFixed(0);
  const kindOf = (s, kind, field) => median(memories[s].map((m) => m[kind]?.[field] ?? 0));
  console.log(`memory ${SETTLE_MS / 1000} s after the first frame, median of ${MEMORY_STARTS} starts, resident / proportional MB ` +
    '(goals on the home view: launcher ≤ floor + 15 MB, web process ≤ floor + 80 MB)');
  subjects.forEach(([name], s) => {
    const parts = ['launcher', 'web', 'network', 'other'].map((kind) => {
      const rss = kindOf(s, kind, 'rss');
      const pss = kindOf(s, kind, 'pss');
      const over = s === 0 ? '' : `, ${rss >= kindOf(0, kind, 'rss') ? '+' : ''}${mb(rss - kindOf(0, kind, 'rss'))} over the floor`;
      return `${kind} ${mb(rss)} / ${mb(pss)}${over}`;
    });
    console.log(`${name}: ${parts.join('; ')}`);
  });
} finally {
  await world.stop();
}
