// Start-up without WebDriver: from the launcher's start to the first frame of the sign-in
// screen and of the home view (a stored account), seen on the screen itself, beside the
// floor: a minimal GTK window with a WebKitGTK view showing a static page, started the same
// way in the same run.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { World } from '../../tests/e2e/world.mjs';

const tools = process.env.ORVELLE_BENCH_TOOLS;
const STARTS = 5;
const ACCENT = '6b63ee'; // the sign-in button and the floor's page
const NAV_CURRENT = '2e2d54'; // the current entry of the sidebar

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function firstPixels(colour, count, program, args, env) {
  const out = execFileSync(join(tools, 'first-pixels'), [colour, String(count), '30000', '--', program, ...args], {
    env,
    encoding: 'utf8',
  });
  return Number.parseFloat(out);
}

const world = await new World().start();
try {
  const signedOut = await world.launcher({ browser: false });
  await signedOut.stop();
  const stored = await world.signedIn('host');
  await stored.stop();

  const runs = { floor: [], signIn: [], home: [] };
  for (let i = 0; i < STARTS; i++) {
    // Interleaved, so that a slower moment of the machine weighs on all three alike.
    runs.floor.push(firstPixels(ACCENT, 10000, join(tools, 'floor'), [], signedOut.env));
    runs.signIn.push(firstPixels(ACCENT, 10000, process.env.ORVELLE_BINARY, [], signedOut.env));
    runs.home.push(firstPixels(NAV_CURRENT, 2000, process.env.ORVELLE_BINARY, [], stored.env));
  }
  const floor = median(runs.floor);
  const line = (name, xs) =>
    `${name}: median ${median(xs).toFixed(0)} ms (${xs.map((x) => x.toFixed(0)).join(', ')}), ${(median(xs) / floor).toFixed(2)} × the floor`;
  console.log(`start-up to the first frame on screen, ${STARTS} starts each, no WebDriver`);
  console.log(`floor (GTK window, WebKitGTK view, static page): median ${floor.toFixed(0)} ms (${runs.floor.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(line('sign-in screen', runs.signIn));
  console.log(line('home view, stored account', runs.home));
} finally {
  world.stop();
}
