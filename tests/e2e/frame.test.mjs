// The interface's frame in the real launcher against the fake world: sign-in screen,
// account card, sidebar, update card, welcome dialog, summaries and the root font size.
// Checks that need a command of another part of the launcher skip, saying so, while that
// command answers "Command … not found".
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { eventually, within } from './launcher.mjs';
import { PICTURE_OF } from './pictures.mjs';
import { World, click, hasCommand, text, waitFor } from './world.mjs';

let world;
before(async () => {
  world = await new World().start();
});
after(() => world?.stop());

const HOST = { uuid: '01234567-89ab-cdef-0123-456789abcdef', username: 'Alice' };
const STAFF = { uuid: '5b1e3c2a-7d4f-4e8a-9c61-2f0b8d9e4a17', username: 'Lucien_Mod' };

const currentNav = (l) => l.run('return document.querySelector("nav [aria-current=page]")?.innerText.trim() ?? null');
const navLabels = (l) => l.run('return [...document.querySelectorAll("nav button")].map((b) => b.innerText.trim())');
const frameShown = (l) => waitFor(l, 'return !!document.querySelector("#accueil")');
const missing = (name) => `${name} is not built yet (Command ${name} not found)`;

test('a stored account opens on the home view with its card', async (t) => {
  const host = await world.signedIn('host');
  await within(host, 'frame-host', async () => {
    await frameShown(host);
    assert.equal(await currentNav(host), 'Accueil');
    await waitFor(host, 'return document.querySelector("[data-testid=account-name]")?.innerText === arguments[0]', HOST.username);
    const scrolled = await host.run('return document.querySelector("#accueil").scrollTop');
    assert.equal(scrolled, 0);

    await t.test('the host is "Host", with the panel', async (t) => {
      if (!(await hasCommand(host, 'get_orvelle_profile', { uuid: HOST.uuid }))) return t.skip(missing('get_orvelle_profile'));
      await waitFor(host, 'return document.querySelector("[data-testid=account-rank]")?.innerText === "Host"');
      await host.screenshotOf('frame-host', { selector: '[data-testid=account-rank]', text: 'Host' });
      await waitFor(host, 'return [...document.querySelectorAll("nav button")].some((b) => b.innerText.includes("Panel"))');
      assert.ok(await click(host, 'Panel', 'nav button'));
      await eventually(() => world.opened().includes(`${world.base}/panel`));
    });

    await t.test('"Administration" for the host', async (t) => {
      if (!(await hasCommand(host, 'admin_get_modpack'))) return t.skip(missing('admin_get_modpack'));
      await waitFor(host, 'return [...document.querySelectorAll("nav button")].some((b) => b.innerText.includes("Administration"))');
    });
  });

  const player = await world.signedIn('player');
  await within(player, 'frame-player', async () => {
    await frameShown(player);
    await waitFor(player, 'return document.querySelector("[data-testid=account-name]")?.innerText === "Maelle_Craft"');
    await sleep(500);
    const labels = await navLabels(player);
    assert.ok(!labels.some((l) => l.includes('Administration') || l.includes('Panel')), labels.join(', '));
    assert.equal(await player.run('return document.querySelector("[data-testid=account-rank]")'), null);
    await player.screenshotOf('frame-player', { selector: '[data-testid=account-name]', text: 'Maelle_Craft' });
  });
});

test('signed out, the button runs the whole sign-in', async () => {
  await world.nextPlayer('staff');
  const launcher = await world.signedOut({ welcome: false });
  await within(launcher, 'sign-in-flow', async () => {
    await waitFor(launcher, 'return document.body.innerText.includes("Se connecter avec Microsoft")');
    await launcher.screenshotOf('sign-in-screen', { selector: 'button', text: 'Se connecter avec Microsoft' });
    // Every width the bar takes, and every label under it, as they change.
    await launcher.run(`
      window.__seen = { widths: [], labels: [] };
      new MutationObserver(() => {
        const fill = document.querySelector('[data-testid=login-progress-fill]');
        if (fill) window.__seen.widths.push(fill.style.width);
        const label = fill?.closest('[style]')?.parentElement?.querySelector('p')?.innerText;
        if (label) window.__seen.labels.push(label);
      }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
      window.orvelle.listen('auth-progress', (p) => window.__seen.labels.push(p.label));`);
    assert.ok(await click(launcher, 'Se connecter avec Microsoft'));
    await frameShown(launcher);
    await waitFor(launcher, 'return document.querySelector("[data-testid=account-name]")?.innerText === arguments[0]', STAFF.username);
    const seen = await launcher.run('return window.__seen');
    assert.equal(seen.widths[0], '4%');
    assert.ok(seen.labels.includes('En attente de la connexion Microsoft'), seen.labels.join(' | '));
    const percents = seen.widths.map((w) => Number.parseFloat(w));
    assert.deepEqual([...percents].sort((a, b) => a - b), percents, 'the bar only rises');
    assert.ok(new Set(seen.labels).size >= 5, `five steps: ${[...new Set(seen.labels)].join(' | ')}`);
  });
});

test('a failed sign-in shows its reason and "Réessayer" signs in; "Annuler" returns to the form', async () => {
  await world.nextPlayer('outsider');
  await world.script({ method: 'POST', path: '/xsts/authorize', status: 401, body: { XErr: 2148916233 }, times: 1 });
  const launcher = await world.signedOut({ welcome: false });
  await within(launcher, 'sign-in-retried', async () => {
    await waitFor(launcher, 'return document.body.innerText.includes("Se connecter avec Microsoft")');
    await click(launcher, 'Se connecter avec Microsoft');
    await waitFor(launcher, 'return document.querySelector("h2")?.innerText.toLowerCase() === "connexion impossible"');
    const alert = await launcher.run('const a = document.querySelector("[role=alert]"); return { bold: a.querySelector("strong").innerText, all: a.innerText }');
    assert.equal(alert.bold, "Ce compte Microsoft n'a pas de profil Xbox associé.");
    assert.match(alert.all, /Créez-en un sur .* puis réessayez\.$/);
    await launcher.screenshotOf('sign-in-error-shown', { selector: '[role=alert]', text: "Ce compte Microsoft n'a pas de profil Xbox associé." });
    assert.ok(await click(launcher, 'Réessayer'));
    await frameShown(launcher);
    await waitFor(launcher, 'return document.querySelector("[data-testid=account-name]")?.innerText === "Noe_Builder"');
  });

  const waiting = await world.signedOut({ browser: false, welcome: false });
  await within(waiting, 'sign-in-cancel', async () => {
    await waitFor(waiting, 'return document.body.innerText.includes("Se connecter avec Microsoft")');
    await click(waiting, 'Se connecter avec Microsoft');
    await waitFor(waiting, 'return document.body.innerText.includes("Annuler")');
    await waiting.screenshotOf('sign-in-waiting', { selector: 'button', text: 'Annuler' });
    assert.ok(await click(waiting, 'Annuler'));
    await waitFor(waiting, 'return document.body.innerText.includes("Se connecter avec Microsoft")');
    assert.ok(!(await text(waiting)).includes('Connexion impossible'));
  });
});

test('after a sign-out the photo is one of the sign-in images', async (t) => {
  const launcher = await world.signedIn('player');
  await within(launcher, 'sign-out', async () => {
    const images = await launcher.invoke('get_login_images');
    if (typeof images.err === 'string' && images.err.includes('not found')) return t.skip(missing('get_login_images'));
    await frameShown(launcher);
    assert.ok(await click(launcher, 'Se déconnecter'));
    await waitFor(launcher, 'return document.body.innerText.includes("Se connecter avec Microsoft")');
    const urls = images.ok.map((i) => i.url);
    assert.ok(urls.length > 0);
    const photo = await launcher.run(`${PICTURE_OF} return pictureOf(document.querySelector("[data-testid=login-photo]"))`);
    assert.ok(urls.includes(photo), `${photo} in ${urls.join(', ')}`);
    await launcher.screenshotOf('sign-out', 'section:has(> [data-testid=login-photo])');
  });
});

test('two stored accounts: the menu lists the other, switches, and forgets', async () => {
  const launcher = await world.signedIn(['player', 'staff'], {});
  await within(launcher, 'accounts', async () => {
    await frameShown(launcher);
    await waitFor(launcher, 'return document.querySelector("[data-testid=account-name]")?.innerText === "Maelle_Craft"');
    // The next token renewal (the switch's) waits, so the waiting row shows long enough to be
    // seen by a slow machine's polling.
    await world.script({ method: 'POST', path: '/consumers/oauth2/v2.0/token', delayMs: 5000, times: 1 });
    assert.ok(await click(launcher, 'Maelle_Craft', '[data-testid=account-card] button'));
    await waitFor(launcher, 'return !!document.querySelector("[data-testid=account-menu]")');
    const rows = await launcher.run('return document.querySelector("[data-testid=account-menu]").innerText');
    assert.match(rows, /Lucien_Mod/);
    await launcher.screenshotOf('account-menu', { selector: '[data-testid=account-menu]', text: 'Lucien_Mod' });
    assert.ok(await click(launcher, 'Lucien_Mod', '[data-testid=account-menu] button'));
    await waitFor(launcher, 'return document.querySelector("[data-testid=account-switching]")?.innerText.includes("Connexion…")');
    await launcher.screenshotOf('account-switching', { selector: '[data-testid=account-switching]', text: 'Connexion…' });
    await waitFor(launcher, 'return document.querySelector("[data-testid=account-name]")?.innerText === "Lucien_Mod"');

    assert.ok(await click(launcher, 'Lucien_Mod', '[data-testid=account-card] button'));
    await waitFor(launcher, 'return document.querySelector("[data-testid=account-menu]")?.innerText.includes("Maelle_Craft")');
    assert.ok(await click(launcher, 'Oublier ce compte', '[data-testid=account-menu] button'));
    await waitFor(launcher, 'const m = document.querySelector("[data-testid=account-menu]"); return !!m && !m.innerText.includes("Maelle_Craft")');
    const accounts = await launcher.invoke('list_accounts');
    assert.deepEqual(accounts.ok.map((a) => a.username), ['Lucien_Mod']);
  });
});

test('the update card offers 1.13.0 and waits for the game to close', async (t) => {
  const launcher = await world.signedIn('host');
  await within(launcher, 'update-card', async () => {
    if (!(await hasCommand(launcher, 'check_launcher_update'))) return t.skip(missing('check_launcher_update'));
    await waitFor(launcher, 'return document.querySelector("[data-testid=update-version]")?.innerText === "Orvelle 1.13.0"');
    const notes = await launcher.run(`const n = document.querySelector('[data-testid=update-notes]');
      return { lines: Math.round(n.clientHeight / parseFloat(getComputedStyle(n).lineHeight)), cut: n.scrollHeight > n.clientHeight }`);
    assert.equal(notes.lines, 4);
    assert.ok(notes.cut);
    await launcher.run('window.__orvelleEmit("game-state", { phase: "running", crashed: false, exitCode: null })');
    await waitFor(launcher, `const b = [...document.querySelectorAll('[data-testid=update-card] button')].find((x) => x.innerText.includes('Installer et redémarrer'));
      return !!b && b.disabled && document.querySelector('[data-testid=update-card]').innerText.includes('Disponible quand le jeu est fermé.')`);
    // Whole: a notification of the sign-in stands over it a moment, brief as they all are.
    await launcher.screenshotOf('update-card', { selector: '[data-testid=update-card]', text: 'Disponible quand le jeu est fermé.', whole: true });
  });
});

test('the welcome dialog after the first sign-in, then never again', async (t) => {
  const launcher = await world.signedOut();
  const home = join(launcher.env.HOME, '.minecraft');
  mkdirSync(home, { recursive: true });
  writeFileSync(join(home, 'options.txt'), 'version:3955\nfov:0.25\nlang:fr_fr\n');
  // A shader pack over the import's bound (sparse, so it costs nothing) is left out, and the page says so.
  mkdirSync(join(home, 'shaderpacks'));
  writeFileSync(join(home, 'shaderpacks', 'Huge.zip'), '');
  truncateSync(join(home, 'shaderpacks', 'Huge.zip'), 512 * 1024 * 1024 + 1);
  let built = true;
  await within(launcher, 'welcome', async () => {
    for (const name of ['import_prompt_needed', 'detect_import_sources', 'import_from_source']) {
      if (!(await hasCommand(launcher, name))) {
        built = false;
        return t.skip(missing(name));
      }
    }
    await click(launcher, 'Se connecter avec Microsoft');
    await waitFor(launcher, 'return !!document.querySelector("#onboarding-title")');
    await waitFor(launcher, 'return document.querySelector("[data-testid=import-panel] button")?.innerText.includes("Reprendre")');
    await launcher.screenshotOf('welcome-dialog', { selector: '[role=dialog]', text: 'Reprendre' });
    await click(launcher, 'Reprendre', '[data-testid=import-panel] button');
    await waitFor(launcher, 'return document.querySelector("[data-testid=import-panel] [role=status]")?.innerText.startsWith("Repris : ")');
    assert.equal(
      await launcher.run('return document.querySelector("[data-testid=import-panel] [role=status]").innerText.trim()'),
      'Repris : Options et touches.\nLaissé de côté : \u2068shaderpacks/Huge.zip\u2069 (plus de 512 Mo).',
    );
    await launcher.screenshotOf('welcome', { selector: '[data-testid=import-panel] [role=status]', text: 'Repris : ' });
    await click(launcher, "C'est parti !");
    await waitFor(launcher, 'return !document.querySelector("#onboarding-title")');
    const settingsFile = join(launcher.env.XDG_CONFIG_HOME, 'com.orvelle.vivero', 'settings.json');
    await eventually(() => existsSync(settingsFile) && JSON.parse(readFileSync(settingsFile, 'utf8')).importOffered === true);
  });
  if (!built) return;
  const again = await world.launcher({ root: launcher.root });
  await within(again, 'welcome-gone', async () => {
    await frameShown(again);
    await sleep(1500);
    assert.equal(await again.run('return !!document.querySelector("#onboarding-title")'), false);
    await again.screenshotOf('welcome-gone', 'main[data-view=home]');
  });
});

test('the host gets "Mods globaux" once, not after a refresh or a switch', async (t) => {
  const launcher = await world.signedIn(['host', 'staff']);
  await within(launcher, 'summaries', async () => {
    if (!(await hasCommand(launcher, 'admin_get_modpack'))) return t.skip(missing('admin_get_modpack'));
    // A quick start may have shown the summary already: what is on screen counts too.
    await launcher.run(`window.__toasts = [];
      const record = () => document.querySelectorAll('[aria-label=Notifications] p').forEach((p) => {
        if (!window.__toasts.includes(p.innerText)) window.__toasts.push(p.innerText);
      });
      record();
      new MutationObserver(record).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    await waitFor(launcher, 'return window.__toasts.some((t) => t.includes("Mods globaux : "))');
    await launcher.run('window.dispatchEvent(new Event("focus"))');
    await click(launcher, 'Alice', '[data-testid=account-card] button');
    assert.ok(await click(launcher, 'Lucien_Mod', '[data-testid=account-menu] button'));
    await waitFor(launcher, 'return document.querySelector("[data-testid=account-name]")?.innerText === "Lucien_Mod"');
    await sleep(1500);
    const toasts = await launcher.run('return window.__toasts');
    assert.equal(toasts.filter((t) => t.includes('Mods globaux : ')).length, 1, toasts.join(' | '));
  });
});

test('1rem is 16 px at 1100 px and 18 px at 1920 px', async () => {
  const launcher = await world.signedOut({ welcome: false });
  await within(launcher, 'root-size', async () => {
    const rootPx = () => launcher.run('return getComputedStyle(document.documentElement).fontSize');
    for (const [width, expected] of [[1100, '16px'], [1920, '18px']]) {
      await launcher.resize(width, 900);
      assert.equal(await rootPx(), expected, `at ${width} px`);
      await launcher.screenshotOf(`sign-in-${width}`, 'section:has(> [data-testid=login-photo])');
    }
  });
});

// Tab through every screen at the window's default size: focusing anything, even a control
// below the fold or one that hides its native input, scrolls the main area only. The frame
// (the sidebar) never moves and the page itself never scrolls.
test('a Tab walk of every screen never moves the frame', async () => {
  const launcher = await world.signedIn('host');
  await within(launcher, 'tab-walk', async () => {
    await frameShown(launcher);
    await launcher.resize(1100, 700);
    await waitFor(launcher, 'return [...document.querySelectorAll("nav button")].some((b) => b.innerText.includes("Administration"))');
    const home = 'return JSON.stringify(document.querySelector("nav button").getBoundingClientRect())';
    const still = await launcher.run(home);
    // Every move of the page itself, with what had the focus then.
    await launcher.run(`window.__moves = [];
      const describe = (e) => e ? e.tagName + (e.getAttribute('aria-label') ? '[' + e.getAttribute('aria-label') + ']' : '') + ' ' + (e.closest('label, button')?.innerText ?? '').trim().slice(0, 40) : 'none';
      document.addEventListener('scroll', (event) => {
        if (event.target === document) window.__moves.push(scrollY + ' px at ' + describe(document.activeElement));
      }, true);`);
    const screens = [
      ['Accueil', 'home'],
      ['Actualités', 'archive'],
      ['Saisons', 'seasons'],
      ['Mon parcours', 'journey'],
      ['Logs', 'logs'],
      ['Administration', 'admin'],
      ['Paramètres', 'settings'],
      ['article', 'article'],
      ['editor', 'editor'],
    ];
    for (const [label, view] of screens) {
      if (view === 'article') {
        await click(launcher, 'Actualités', 'nav button');
        await waitFor(launcher, `const read = [...document.querySelectorAll('.article-card button')].find((b) => b.innerText.startsWith('Lire')); read?.click(); return !!read;`);
      } else if (view === 'editor') {
        await click(launcher, 'Actualités', 'nav button');
        await waitFor(launcher, `const b = [...document.querySelectorAll('main button')].find((b) => b.innerText.includes('Nouvel article')); b?.click(); return !!b;`);
        await waitFor(launcher, 'return !!document.querySelector(".ov-prose")?.editor');
      } else {
        await waitFor(launcher, `const b = [...document.querySelectorAll('aside button')].find((b) => b.innerText.trim() === arguments[0] || b.getAttribute('aria-label') === arguments[0]); b?.click(); return !!b;`, label);
      }
      await waitFor(launcher, 'return document.querySelector("main").dataset.view === arguments[0]', view);
      await sleep(500);
      await launcher.run('document.activeElement?.blur()');
      const seen = new Set();
      for (let batch = 0; batch < 12; batch++) {
        await launcher.request('POST', `/session/${launcher.session}/actions`, {
          actions: [{ type: 'key', id: 'keyboard', actions: Array.from({ length: 8 }, () => [{ type: 'keyDown', value: '\uE004' }, { type: 'keyUp', value: '\uE004' }]).flat() }],
        });
        const state = await launcher.run(`window.__ids ??= new WeakMap();
          const e = document.activeElement;
          if (e && !window.__ids.has(e)) window.__ids.set(e, window.__ids.count = (window.__ids.count ?? 0) + 1);
          return { frame: (() => { ${home} })(), page: document.scrollingElement.scrollTop, moves: window.__moves, id: window.__ids.get(e) ?? 0,
            focus: e ? e.tagName + ' ' + (e.getAttribute('aria-label') ?? e.innerText?.trim().slice(0, 40) ?? '') : 'none' };`);
        assert.deepEqual({ frame: state.frame, page: state.page, moves: state.moves }, { frame: still, page: 0, moves: [] }, `${label}, ${state.focus}`);
        // Round the page once: stop when the focus comes back to where it was.
        if (seen.has(state.id)) break;
        seen.add(state.id);
      }
      // Leave the editor without asking (nothing was typed).
      if (view === 'editor') await click(launcher, '← Retour');
    }
  });
});
