// Switching view and broken pictures in the real launcher against the fake world: a view's
// heading is there in the frame after the click, whether its script was fetched or not; a
// picture that fails to load is hidden in its own box on every reading screen and on the
// sign-in screen. Texts are compared through textContent (headings are drawn in capitals).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { brokenPictures } from './pictures.mjs';
import { within } from './launcher.mjs';
import { World, waitFor } from './world.mjs';

let world;
before(async () => {
  world = await new World().start();
});
after(() => world?.stop());

const resize = (l, width, height) => l.request('POST', `/session/${l.session}/window/rect`, { width, height });

// Clicks the button, then reads `read` (a function body) in the next frame's callback: what
// that frame draws.
const nextFrame = (l, selector, label, read) =>
  l.run(
    `const [selector, label] = arguments;
     const button = [...document.querySelectorAll(selector)].find((b) => b.textContent.trim() === label || b.getAttribute('aria-label') === label);
     if (!button) return 'no button ' + label;
     button.click();
     return new Promise((resolve) => requestAnimationFrame(() => resolve((() => { ${read} })())));`,
    selector,
    label,
  );
const HEADING = 'return document.querySelector("main h1")?.textContent.trim() ?? null';
const MAIN_TEXT = 'return document.querySelector("main").textContent.trim()';

test('a view switch draws its heading in the next frame; broken pictures hide in their box', async (t) => {
  const host = await world.signedIn('host');
  await within(host, 'views-last', async () => {
    await resize(host, 1920, 1000);
    await waitFor(host, 'return !!document.querySelector(".feed-hero h1")');

    await t.test('each view of the sidebar and the settings: its heading at once', async () => {
      const missed = [];
      for (const [label, heading, selector] of [
        ['Actualités', 'Actualités', 'nav button'],
        ['Saisons', 'Saisons', 'nav button'],
        ['Mon parcours', 'Mon parcours', 'nav button'],
        ['Logs', 'Logs', 'nav button'],
        ['Administration', 'Administration', 'nav button'],
        ['Paramètres', 'Paramètres', 'button'],
      ]) {
        const got = await nextFrame(host, selector, label, HEADING);
        if (got !== heading) missed.push(`${label}: ${JSON.stringify(got)}`);
        await waitFor(host, 'return document.querySelector("main h1")?.textContent.trim() === arguments[0]', heading);
      }
      assert.deepEqual(missed, []);
    });

    await t.test('an article opened from the seasons: never an empty main area', async () => {
      await nextFrame(host, 'nav button', 'Saisons', HEADING);
      await waitFor(host, 'return !!document.querySelector(".season-row button")');
      const got = await host.run(`document.querySelector('.season-row button').click();
        return new Promise((resolve) => requestAnimationFrame(() => resolve((() => { ${MAIN_TEXT} })())));`);
      assert.notEqual(got, '');
    });

    await t.test('home: the gold entry without its bust keeps the height of the others', async () => {
      await nextFrame(host, 'nav button', 'Accueil', 'return null');
      await waitFor(host, 'return document.querySelectorAll(".winner img").length >= 3');
      const { broken, faults } = await brokenPictures(host);
      assert.ok(broken.length > 0, 'the fake world has a winner without a bust');
      assert.deepEqual(faults, []);
      const heights = await host.run('return [...document.querySelectorAll(".winner")].map((w) => Math.round(w.getBoundingClientRect().height))');
      assert.equal(new Set(heights).size, 1, `winner entries: ${heights}`);
      await host.screenshotOf('views-home-broken-bust', '.winner');
    });

    await t.test('seasons, a season with a red week, the hostile article, the journey: every broken picture hidden in place', async () => {
      const screens = [
        ['seasons', async () => {
          await nextFrame(host, 'nav button', 'Saisons', 'return null');
          await waitFor(host, 'return document.querySelectorAll(".season-row").length >= 3');
          await host.run('document.querySelector(\'.season-row[data-season="3"]\').scrollIntoView()');
        }],
        ['season 1', async () => {
          await host.run('document.querySelector(\'.season-row[data-season="1"] button\').click()');
          await waitFor(host, 'return !!document.querySelector(".ov-article .episode")');
          await host.run('[...document.querySelectorAll(".twist")].find((c) => c.textContent.includes("Semaine rouge"))?.scrollIntoView({ block: "center" })');
        }],
        ['hostile article', async () => {
          await world.listHostileArticleOnce();
          await nextFrame(host, 'nav button', 'Actualités', 'return null');
          await waitFor(host, `const card = [...document.querySelectorAll('.article-card')].find((c) => c.textContent.includes('Article piégé'));
            card?.querySelector('button').click(); return !!card;`);
          await waitFor(host, `return !!document.querySelector('.ov-prose')?.textContent.includes('cliquez ici')`);
        }],
        ['journey', async () => {
          await nextFrame(host, 'nav button', 'Mon parcours', 'return null');
          await waitFor(host, 'return !!document.querySelector(".journey-figures")');
        }],
      ];
      const all = {};
      for (const [name, show] of screens) {
        await show();
        all[name] = (await brokenPictures(host)).faults;
      }
      assert.deepEqual(all, { seasons: [], 'season 1': [], 'hostile article': [], journey: [] });
    });

    await t.test('the check waits for a hiding on its way and still catches a picture left shown', async () => {
      // Two pictures that cannot be drawn: one hidden a moment after its error, as a slow
      // handler would, and one never hidden.
      await host.run(`const box = document.createElement('div');
        box.id = 'e2e-broken';
        box.style.cssText = 'position: fixed; top: 0; left: 0';
        for (const [data, late] of [['AAAA', true], ['AAAB', false]]) {
          const img = new Image(40, 40);
          if (late) img.onerror = () => setTimeout(() => (img.style.visibility = 'hidden'), 800);
          img.src = 'data:image/png;base64,' + data;
          box.append(img);
        }
        document.body.append(box);`);
      try {
        const { faults } = await brokenPictures(host);
        assert.deepEqual(faults.map((f) => f.src), ['data:image/png;base64,AAAB']);
      } finally {
        await host.run('document.getElementById("e2e-broken").remove()');
      }
    });
  });
});

test('sign-in: a stored picture that no longer loads gives way to the built-in photo', async () => {
  const launcher = await world.signedOut({ welcome: false });
  await within(launcher, 'views-sign-in-broken-picture', async () => {
    await waitFor(launcher, 'return !!document.querySelector("[data-testid=login-photo]")');
    // The list the screen picks from, as an earlier showing stored it: once this showing's
    // own refresh has landed, one address the world no longer serves.
    await waitFor(launcher, `return (JSON.parse(localStorage.getItem('ov-login-images') ?? '[]')).length > 0`);
    await launcher.run(`localStorage.setItem('ov-login-images', JSON.stringify([arguments[0] + '/content/images/introuvable.png']));
      location.reload();`, world.base);
    await waitFor(launcher, 'return document.readyState === "complete" && !!document.querySelector("[data-testid=login-photo]")');
    // A picture shows once its load is handled, a moment after the browser marks it complete.
    const photo = await waitFor(launcher, `const img = document.querySelector('[data-testid=login-photo]');
      return img.complete && img.naturalWidth > 0 && getComputedStyle(img).visibility === 'visible' && { src: img.getAttribute('src') };`);
    assert.doesNotMatch(photo.src, /introuvable/);
    assert.deepEqual((await brokenPictures(launcher)).faults, []);
  });
});
