// Start-up to first paint and the command round trip, measured from a WebDriver session.
import { Launcher } from '../../tests/e2e/launcher.mjs';

const STARTS = 5;
const CALLS = 1000;

const median = (xs) => quantile(xs, 0.5);
function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
}
const ms = (x) => `${x.toFixed(2)} ms`;

const startups = [];
for (let i = 0; i < STARTS; i++) {
  const launcher = new Launcher();
  const asked = Date.now();
  await launcher.start();
  // The page marks its first frame; against the moment the driver was asked to start it.
  const frame = await launcher.run(`
    const mark = await new Promise((resolve) => {
      const look = () => {
        const found = performance.getEntriesByName('first-frame')[0];
        found ? resolve(found) : requestAnimationFrame(look);
      };
      look();
    });
    return performance.timeOrigin + mark.startTime;`);
  startups.push(frame - asked);

  if (i === 0) {
    const times = await launcher.run(`
      const times = [];
      await window.orvelle.invoke('get_settings', {});
      const start = performance.now();
      for (let n = 0; n < arguments[0]; n++) {
        const t = performance.now();
        await window.orvelle.invoke('get_settings', {});
        times.push(performance.now() - t);
      }
      return { times, total: performance.now() - start };`, CALLS);
    // The page's clock has a resolution of 1 ms: the mean comes from the total.
    console.log(`get_settings round trip from the page, ${CALLS} calls: mean ${ms(times.total / CALLS)}, ` +
      `median ${ms(median(times.times))}, p99 ${ms(quantile(times.times, 0.99))}, ` +
      `max ${ms(Math.max(...times.times))} (per-call figures at the page clock's 1 ms resolution)`);
  }
  await launcher.stop();
}
console.log(`start-up to first paint (launch request to the page's first frame), ${STARTS} starts: ` +
  `median ${ms(median(startups))}, min ${ms(Math.min(...startups))}, max ${ms(Math.max(...startups))}`);
