// The reading screens, the article renderer, the logs view, the crash dialog, the settings
// and the play panel in the real launcher against the fake world. Texts are compared through
// textContent: innerText follows text-transform, and headings are drawn in capitals.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, within } from './launcher.mjs';
import { World, dragFilesOnto, middleOf, waitFor } from './world.mjs';

let world;
before(async () => {
  world = await new World().start();
});
after(() => world?.stop());

const CONFIG = (root) => join(root, 'config', 'com.orvelle.vivero');
const GAME = (root) => join(root, 'data', 'com.orvelle.vivero', 'game');
const resize = (l, width, height = 1000) => l.request('POST', `/session/${l.session}/window/rect`, { width, height });
const shows = (l, words) => waitFor(l, 'return document.body.textContent.includes(arguments[0])', words);
const gone = (l, words) => waitFor(l, 'return !document.body.textContent.includes(arguments[0])', words);

// Clicks the first element matching `selector` whose text (or label) holds `label`.
async function press(l, label, selector = 'button, a, [role="option"]') {
  const hit = await waitFor(
    l,
    `const [label, selector] = arguments;
     const hit = [...document.querySelectorAll(selector)].find((e) => !e.disabled &&
       ((e.textContent || '').includes(label) || e.getAttribute('aria-label') === label || e.title === label));
     if (!hit) return false;
     hit.click();
     return true;`,
    label,
    selector,
  );
  assert.ok(hit, label);
}
const nav = (l, label) => press(l, label, 'nav button');

// A click through WebDriver's pointer, a user gesture (the clipboard wants one).
async function pointerClick(l, label, selector = 'button') {
  const element = await waitFor(l, `const [label, selector] = arguments;
    return [...document.querySelectorAll(selector)].find((e) => (e.textContent || '').trim() === label) ?? null;`, label, selector);
  await l.request('POST', `/session/${l.session}/element/${Object.values(element)[0]}/click`, {});
}

// The clipboard as another program on the display reads it.
const clipboard = (l) =>
  execFileSync('/usr/bin/python3', ['-c', `import gi
gi.require_version('Gdk', '3.0')
gi.require_version('Gtk', '3.0')
from gi.repository import Gdk, Gtk
print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or '', end='')`], { env: l.env }).toString();

test('home, seasons, articles and journey as the host', async (t) => {
  const host = await world.signedIn('host');
  await within(host, 'screens-home', async () => {
    const feed = JSON.parse(readFileSync(new URL('../kit/content/feed.json', import.meta.url), 'utf8')).items;
    await waitFor(host, 'return document.querySelector(".feed-hero h1")?.textContent.trim() === arguments[0]', feed[0].title);

    await t.test('the card row follows the measured width', async () => {
      for (const [width, columns] of [[1100, 2], [1920, 4]]) {
        await resize(host, width);
        await eventually(async () => {
          const got = await host.run(`const row = document.querySelector('.card-row');
            const w = row.parentElement.clientWidth;
            return { cards: row.children.length, want: Math.min(4, Math.max(2, Math.floor((w + 16) / 276))) };`);
          return got.cards === columns && got.want === columns;
        });
        await host.screenshotOf(`screens-home-${width}`, '.card-row');
      }
    });

    await t.test('a card button goes to the browser and the page stays', async () => {
      const before = await host.run('return location.href');
      const button = feed.slice(1, 5).find((item) => item.button && !item.article).button;
      await press(host, button.label, '.card-row .article-card button');
      await eventually(() => world.opened().includes(button.url));
      assert.equal(await host.run('return location.href'), before);
      assert.ok(await host.run('return !!document.querySelector(".card-row")'));
    });

    await t.test('the first winner is gold and opens its season', async () => {
      await shows(host, 'Derniers gagnants');
      assert.ok(await host.run('return document.querySelector(".winner").className.includes("border-ov-gold")'));
      const season = await host.run('return document.querySelector(".winner .tabular-nums").textContent.trim()');
      assert.match(season, /^Saison \d+$/);
      await host.run('document.querySelector(".winner").click()');
      await waitFor(host, 'return !!document.querySelector(".ov-article .episode")');
      await shows(host, `${season} :`);
    });

    await t.test('seasons read 3, 2, 1; finales show their voters or the jury', async () => {
      await nav(host, 'Saisons');
      await waitFor(host, 'return document.querySelectorAll(".season-row").length >= 3');
      const order = await host.run('return [...document.querySelectorAll(".season-row")].map((r) => r.dataset.season)');
      assert.deepEqual(order.slice(-3), ['3', '2', '1']);
      await host.screenshotOf('screens-seasons', '.season-row');
      const finales = [];
      for (const n of ['3', '2', '1']) {
        await nav(host, 'Saisons');
        await press(host, 'Voir la saison', `.season-row[data-season="${n}"] button`);
        await waitFor(host, 'return !!document.querySelector(".ov-article .episode")');
        finales.push(await host.run(`return {
          voters: document.querySelectorAll('.finale-voters').length,
          jury: [...document.querySelectorAll('.jury')].some((j) => j.textContent.includes('Choix du jury')) }`));
      }
      assert.ok(finales.some((f) => f.voters > 0), JSON.stringify(finales));
      assert.ok(finales.some((f) => f.jury), JSON.stringify(finales));
    });

    await t.test("the red week chip's popover shows on focus", async () => {
      // The seasons step ends on season 1, which has a red week.
      const chip = `const chip = [...document.querySelectorAll('.twist')].find((c) => c.querySelector('button').textContent.includes('Semaine rouge'));
        const tip = chip?.querySelector('[role=tooltip]');`;
      const shown = `${chip} return !!tip && getComputedStyle(tip).display !== 'none' && tip.getBoundingClientRect().height > 0;`;
      await waitFor(host, `${chip} return !!tip;`);
      assert.equal(await host.run(shown), false);
      await host.run(`${chip} chip.querySelector('button').focus();`);
      await waitFor(host, shown);
      assert.match(await host.run(`${chip} return tip.textContent;`), /3 joueurs en danger/);
      await host.screenshotOf('screens-red-week', { selector: '.twist [role=tooltip]', text: '3 joueurs en danger' });
      await host.run(`${chip} chip.querySelector('button').blur();`);
      await waitFor(host, `return !(() => { ${shown} })()`);
    });

    await t.test('the every-block article renders each block', async () => {
      await nav(host, 'Actualités');
      await waitFor(host, `return [...document.querySelectorAll('.article-card')].some((c) => c.textContent.includes('guide complet'))`);
      await host.run(`[...document.querySelectorAll('.article-card')].find((c) => c.textContent.includes('guide complet'))?.querySelector('button')?.click()`);
      await waitFor(host, 'return !!document.querySelector(".ov-prose figure")');
      for (const sel of ['h2', 'h3', 'ol', 'ul', 'blockquote', 'hr', 'code', 'figure.ov-img-box', 'strong', 'em'])
        assert.ok(await host.run('return !!document.querySelector(".ov-prose " + arguments[0])', sel), sel);
      // Links carry only web addresses.
      const hrefs = await host.run('return [...document.querySelectorAll(".ov-prose a")].map((a) => a.getAttribute("href"))');
      assert.ok(hrefs.every((h) => /^https?:\/\//.test(h)), hrefs.join(' '));
      assert.equal(await host.run('return document.querySelector(".ov-header .ov-date-long").textContent'), '2 novembre 2026 · mis à jour le 5 novembre 2026');
      await host.screenshotOf('screens-article', '.ov-header');
    });

    await t.test('a left picture that would push one line of the next paragraph aside ends above it', async () => {
      // The picture loads lazily: bring it into view, then wait for the fitting.
      const fitted = await waitFor(host, `const box = [...document.querySelectorAll('.ov-prose figure[data-layout=left]')]
          .find((f) => f.querySelector('img')?.alt === 'La plage d’arrivée');
        const img = box?.querySelector('img');
        if (!img) return null;
        if (!img.complete || !img.naturalHeight) { box.scrollIntoView(); return null; }
        if (!img.style.height) return null;
        const next = box.nextElementSibling.nextElementSibling;
        return { float: getComputedStyle(box).float, height: img.getBoundingClientRect().height,
          natural: img.getBoundingClientRect().width * img.naturalHeight / img.naturalWidth,
          bottom: box.getBoundingClientRect().bottom + parseFloat(getComputedStyle(box).marginBottom),
          nextTop: next.getBoundingClientRect().top, next: next.textContent.slice(0, 20) };`);
      const facts = JSON.stringify(fitted);
      assert.equal(fitted.float, 'left', facts);
      assert.ok(fitted.height < fitted.natural, facts);
      // At its own height it would reach into the next paragraph.
      assert.ok(fitted.bottom + fitted.natural - fitted.height > fitted.nextTop, facts);
      assert.ok(fitted.bottom <= fitted.nextTop + 0.5, facts);
      assert.match(fitted.next, /^Pendant cette/, facts);
      const float = '.ov-prose figure[data-layout=left] img[alt="La plage d’arrivée"]';
      await host.run('document.querySelector(arguments[0]).scrollIntoView({ block: "center" })', float);
      await host.screenshotOf('screens-article-float', float);
    });

    await t.test('the hostile article: no javascript: link nor button; its byline by width', async () => {
      await world.listHostileArticleOnce();
      await nav(host, 'Actualités');
      await waitFor(host, `return [...document.querySelectorAll('.article-card')].some((c) => c.textContent.includes('Article piégé'))`);
      await host.run(`[...document.querySelectorAll('.article-card')].find((c) => c.textContent.includes('Article piégé')).querySelector('button').click()`);
      await waitFor(host, `return !!document.querySelector('.ov-prose')?.textContent.includes('cliquez ici')`);
      const links = await host.run(`return [...document.querySelectorAll('a')].map((a) => a.textContent + ' ' + a.getAttribute('href'))`);
      assert.ok(!links.some((l) => /cliquez ici|javascript:/i.test(l)), links.join('\n'));
      assert.ok(!(await host.run(`return [...document.querySelectorAll('button, a')].some((b) => b.textContent.includes('Bouton piégé'))`)));
      assert.ok(!(await host.run('return document.body.textContent.includes("Bouton piégé")')));

      const byline = `const shown = [...document.querySelectorAll('.ov-header .ov-date-short, .ov-header .ov-date-long')]
        .filter((d) => getComputedStyle(d).display !== 'none');
        return shown.length === 1 ? shown[0].textContent.trim() : shown.length;`;
      for (const [width, date] of [[1920, '12 février 2025'], [900, '12 févr. 2025']]) {
        await resize(host, width);
        await eventually(async () => (await host.run(byline)) === date).catch(async () => {
          const got = await host.run(byline);
          const header = await host.run('return document.querySelector(".ov-header").clientWidth');
          assert.fail(`${width} px: the byline reads ${JSON.stringify(got)} (header ${header} px), not ${date}`);
        });
        await host.screenshotOf(`screens-hostile-${width}`, { selector: '.ov-header', text: '12 févr' });
      }
      await resize(host, 1920);
    });

    await t.test("the journey's figures match the profile", async () => {
      await nav(host, 'Mon parcours');
      await waitFor(host, 'return document.querySelectorAll(".journey-figures .figure").length === 4');
      const figures = await host.run(`return [...document.querySelectorAll('.journey-figures .figure')]
        .map((f) => [...f.children].map((c) => c.textContent.trim()).join(' '))`);
      // Alice: one season played and won (a final), patron once.
      assert.deepEqual(figures, ['1 Saison jouée', '1 Victoire', '1 Finale', '1 Fois Patron']);
      assert.deepEqual(await host.run('return [...document.querySelectorAll(".season-row")].map((r) => r.dataset.season)'), ['1']);
      await shows(host, 'Gagnant');
      await host.screenshotOf('screens-journey', '.journey-figures');
    });

    await t.test('a published news draft reads under its new slug; deleting it returns to "Actualités"', async () => {
      await nav(host, 'Actualités');
      await waitFor(host, `return [...document.querySelectorAll('.article-card')].some((c) => c.textContent.includes('Soirée spéciale'))`);
      await host.run(`[...document.querySelectorAll('.article-card')].find((c) => c.textContent.includes('Soirée spéciale'))?.querySelector('button')?.click()`);
      await press(host, 'Publier', 'button');
      await shows(host, 'Publier cet article pour tous les joueurs ?');
      await host.run(`[...document.querySelectorAll('button')].filter((b) => b.textContent.trim() === 'Publier').at(-1).click()`);
      await waitFor(host, `return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Dépublier')`);
      const drafts = await host.invoke('get_article', { slug: 'brouillon-soiree-speciale', countView: false });
      assert.ok(drafts.err, 'the draft slug is gone');
      await press(host, 'Supprimer', 'button');
      await shows(host, 'Supprimer définitivement cet article ?');
      await host.run(`[...document.querySelectorAll('button')].filter((b) => b.textContent.trim() === 'Supprimer').at(-1).click()`);
      await waitFor(host, `return document.querySelector('h1')?.textContent.trim() === 'Actualités'`);
      await gone(host, 'Soirée spéciale');
    });
  });
});

const EVENT = [
  '<log4j:Event logger="net.minecraft.client.Minecraft" timestamp="1767225600000" level="ERROR" thread="Render thread">',
  '  <log4j:Message><![CDATA[Rendu interrompu]]></log4j:Message>',
  '  <log4j:Throwable><![CDATA[java.lang.IllegalStateException: x',
  '\tat a.B.c(B.java:1)',
  '\tat a.B.d(B.java:2)',
  ']]></log4j:Throwable>',
  '</log4j:Event>',
];

test('a player: logs, the crash dialog and the settings', async (t) => {
  const root = mkdtempSync(join(tmpdir(), 'orvelle-e2e-'));
  mkdirSync(join(GAME(root), 'logs'), { recursive: true });
  mkdirSync(join(GAME(root), 'instance', 'logs'), { recursive: true });
  writeFileSync(join(GAME(root), 'logs', 'launcher.log'), ['Chargement du jeu', ...EVENT, 'Fin'].join('\n') + '\n');
  const player = await world.signedIn('player', { root });
  await within(player, 'screens-player', async () => {
    await waitFor(player, 'return !!document.querySelector("nav")');

    await t.test('the seeded log reads as one row per event; "Copier" fills the clipboard', async () => {
      await nav(player, 'Logs');
      await waitFor(player, 'return [...document.querySelectorAll(".log-row")].some((r) => r.textContent.includes("Rendu interrompu"))');
      const row = await player.run('return [...document.querySelectorAll(".log-row")].find((r) => r.textContent.includes("Rendu interrompu")).textContent');
      assert.match(row, /ERROR/);
      assert.match(row, /Minecraft/);
      assert.match(row, /java\.lang\.IllegalStateException: x · \+\d+ lignes/);
      await pointerClick(player, 'Copier');
      await shows(player, 'Copié !');
      await player.screenshotOf('screens-logs-copied', { selector: 'button', text: 'Copié !' });
      const copied = clipboard(player);
      assert.match(copied, /ERROR Minecraft: Rendu interrompu\njava\.lang\.IllegalStateException: x\n\tat a\.B\.c/);
      assert.match(copied, /Chargement du jeu/);
    });

    await t.test('with thousands of lines only the rows in sight are in the page, and it follows the end', async () => {
      await player.run(`for (let i = 0; i < 6000; i++)
          window.__orvelleEmit('game-log', { at: Date.now(), source: i % 2 ? 'jeu' : 'launcher', text: 'ligne ' + i });`);
      await waitFor(player, `return [...document.querySelectorAll('.log-row')].some((r) => r.textContent.trim().endsWith('ligne 5999'))`);
      const list = () => player.run(`const list = document.querySelector('.log-list');
        return { rows: list.querySelectorAll('.log-row').length, toEnd: list.scrollHeight - list.scrollTop - list.clientHeight };`);
      await eventually(async () => (await list()).toEnd <= 24);
      assert.ok((await list()).rows < 200, JSON.stringify(await list()));
      // Scrolled to the top: the oldest of the rows shown (the newest 1000), and a window again.
      await player.run(`document.querySelector('.log-list').scrollTo({ top: 0 })`);
      await waitFor(player, `return document.querySelector('.log-row')?.textContent.trim().endsWith('ligne 5000')`);
      assert.ok((await list()).rows < 200, JSON.stringify(await list()));
      await shows(player, 'Revenir à la fin');
    });

    await t.test('"Ouvrir le dossier des logs" hands the folder over; "Effacer" empties', async () => {
      await press(player, 'Ouvrir le dossier des logs');
      await eventually(() => world.opened().includes(join(GAME(root), 'instance', 'logs')));
      await press(player, 'Effacer');
      await shows(player, "Rien pour l'instant.");
    });

    await t.test('a personal-mods crash opens the dialog; "Plus tard" closes it', async () => {
      await player.run(`window.__orvelleEmit('personal-mods-crash', [{ file: 'sodium.jar', name: 'Sodium' }])`);
      await shows(player, 'Minecraft a planté');
      await shows(player, 'Sodium');
      await press(player, 'Plus tard');
      await gone(player, 'Minecraft a planté');
    });

    await t.test('settings: coupled memory and normalised width saved to settings.json', async () => {
      await press(player, 'Paramètres');
      await waitFor(player, 'return !!document.querySelector("input[aria-label=\'Mémoire maximale\']")');
      const set = (label, value) => player.run(`const input = document.querySelector("input[aria-label='" + arguments[0] + "']");
        input.value = arguments[1]; input.dispatchEvent(new Event('input', { bubbles: true }));`, label, value);
      await set('Mémoire au démarrage', '3072');
      await set('Mémoire maximale', '2048');
      await player.run(`const w = [...document.querySelectorAll('input')].find((i) => i.getAttribute('aria-label') === 'Largeur');
        w.value = ''; w.dispatchEvent(new Event('input', { bubbles: true })); w.dispatchEvent(new Event('change', { bubbles: true })); w.blur();`);
      await press(player, 'Enregistrer');
      await shows(player, 'Paramètres enregistrés.');
      await shows(player, 'Version 1.12.3');
      const saved = JSON.parse(readFileSync(join(CONFIG(root), 'settings.json'), 'utf8'));
      assert.equal(saved.ramMinMb, 2048);
      assert.equal(saved.ramMaxMb, 2048);
      assert.equal(saved.windowWidth, 1280);
      assert.equal(await player.run('return !!document.querySelector(".personal-mods")'), false);
      // The confirmation ends the page: scrolled to, as a person would.
      await player.run('document.querySelector(".save-row").scrollIntoView({ block: "nearest" })');
      await player.screenshotOf('screens-settings', { selector: '.save-row [role=status]', text: 'Paramètres enregistrés.' });
    });

    await t.test('the Launcher card ends with "Version 1.12.3"; a failed update check shows its error there', async () => {
      const row = `const card = [...document.querySelectorAll('h2')].find((h) => h.textContent.trim() === 'Launcher').parentElement;
        const row = card.lastElementChild;`;
      assert.equal(await player.run(`${row} return row.dataset.testid;`), 'update-row');
      assert.equal(await player.run(`${row} return row.querySelector('span').textContent.trim();`), 'Version 1.12.3');
      // One separator line above the row: every drawn horizontal line across the card just above its text.
      const lines = await player.run(`${row}
        const text = row.querySelector('span').getBoundingClientRect();
        return [...card.querySelectorAll('*')].filter((e) => {
          const r = e.getBoundingClientRect(), style = getComputedStyle(e);
          const drawn = e.tagName === 'HR' || (style.borderTopStyle !== 'none' && parseFloat(style.borderTopWidth) > 0 && !/rgba\\(.*, 0\\)$|transparent/.test(style.borderTopColor));
          return drawn && r.width > text.width * 3 && r.top <= text.top && r.top > text.top - 60;
        }).length;`);
      assert.equal(lines, 1, 'separator lines above the version row');
      await world.script({ method: 'GET', path: '/launcher/update/{target}/{arch}/{version}', status: 503, body: 'Service indisponible', contentType: 'text/plain' });
      try {
        const failed = await player.invoke('check_launcher_update');
        assert.ok(failed.err?.message, JSON.stringify(failed));
        await press(player, 'Vérifier les mises à jour', '[data-testid=update-row] button');
        await waitFor(player, `${row} return row.querySelector('.text-ov-danger')?.textContent.trim() === arguments[0];`, failed.err.message);
        await player.run('document.querySelector("[data-testid=update-row]").scrollIntoView({ block: "center" })');
        await player.screenshotOf('screens-settings-update-failed', '[data-testid=update-row] .text-ov-danger');
      } finally {
        await world.clearScripts();
      }
    });
  });
});

// A Fabric mod jar whose id the stand-in game's crash report cites.
function modJar(path, id, name) {
  const manifest = JSON.stringify({ schemaVersion: 1, id, name, version: '1.0', depends: { fabricloader: '>=0.15.0' } });
  execFileSync('/usr/bin/python3', ['-c', `import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('fabric.mod.json', sys.argv[2])
    z.writestr('com/example/Main.class', b'\\xca\\xfe\\xba\\xbe' + bytes(64))`, path, manifest]);
}

test('staff: a dropped personal mod, "Installer" then "Jouer", its crash and "Désactiver"', async (t) => {
  const root = mkdtempSync(join(tmpdir(), 'orvelle-e2e-'));
  mkdirSync(CONFIG(root), { recursive: true });
  writeFileSync(join(CONFIG(root), 'settings.json'), JSON.stringify({ autoConnect: true, ramMinMb: 256, ramMaxMb: 512 }));
  const hold = join(root, 'hold-the-game');
  const env = {
    ORVELLE_TEST_MOJANG_MANIFEST_URL: world.base,
    ORVELLE_TEST_MOJANG_META_URL: world.base,
    ORVELLE_TEST_FABRIC_META_URL: world.base,
    ORVELLE_TEST_ASSETS_URL: `${world.base}/assets`,
    ORVELLE_STAND_IN_MODE: 'crash:minimap',
    // The stand-in stays up while this file exists, then crashes.
    ORVELLE_STAND_IN_HOLD: hold,
  };
  const staff = await world.signedIn('staff', { root, env });
  await within(staff, 'screens-play', async () => {
    await waitFor(staff, 'return !!document.querySelector(".play-button")');

    await t.test('a jar dropped on the personal mods card is listed', async () => {
      await press(staff, 'Paramètres');
      await shows(staff, 'Aucun mod personnel.');
      const jar = join(root, 'minimap-1.0.jar');
      modJar(jar, 'minimap', 'Mini Carte');
      await dragFilesOnto(staff, [jar], await middleOf(staff, '.personal-mods'));
      await waitFor(staff, 'return [...document.querySelectorAll(".personal-mod")].some((m) => m.textContent.includes("Mini Carte"))');
      assert.ok(existsSync(join(GAME(root), 'instance', 'mods-staff', 'minimap-1.0.jar')));
      await staff.run('document.querySelector(".personal-mod").scrollIntoView({ block: "center" })');
      await staff.screenshotOf('screens-personal-mods', { selector: '.personal-mod', text: 'Mini Carte' });
    });

    await t.test('"Installer" fills the bar, then reads "Jouer"', async () => {
      await waitFor(staff, 'return document.querySelector(".play-button").textContent.trim() === "Installer"');
      await staff.run('window.__bars = []; new MutationObserver(() => { const bar = document.querySelector(".play-button [role=progressbar]"); if (bar) window.__bars.push(Number(bar.getAttribute("aria-valuenow"))); }).observe(document.querySelector(".play-panel"), { subtree: true, childList: true, attributes: true })');
      await press(staff, 'Installer', '.play-button');
      await waitFor(staff, 'const b = document.querySelector(".play-button"); return !b.disabled && b.textContent.trim() === "Jouer"');
      const bars = await staff.run('return window.__bars');
      assert.ok(bars.length > 0 && bars.at(-1) === 100, bars.join(' '));
      assert.deepEqual(bars, [...bars].sort((a, b) => a - b), 'the bar never goes back');
    });

    await t.test('"Jouer" runs the game ("En cours…"); its crash names the personal mod; "Désactiver" disables it', async () => {
      writeFileSync(hold, '');
      await staff.run(`window.__phases = []; window.orvelle.listen('game-state', (s) => window.__phases.push(s.phase))`);
      await press(staff, 'Jouer', '.play-button');
      await waitFor(staff, 'return document.querySelector(".play-button").textContent.trim() === "En cours…"');
      await staff.screenshotOf('screens-playing', { selector: '.play-button', text: 'En cours…' });
      rmSync(hold);
      await shows(staff, 'Minecraft a planté');
      assert.ok((await staff.run('return window.__phases')).includes('running'));
      await waitFor(staff, 'return [...document.querySelectorAll("[role=dialog] strong")].some((s) => s.textContent === "Mini Carte")');
      await staff.screenshotOf('screens-crash', { selector: '[role=dialog]', text: 'Mini Carte' });
      await press(staff, 'Désactiver', '[role=dialog] button');
      await shows(staff, 'Mods désactivés.');
      await gone(staff, 'Minecraft a planté');
    });
  });
});
