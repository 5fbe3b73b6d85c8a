// @vitest-environment jsdom
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { fakeBridge, reject, removeFakeBridge, settle } from './test/fakeBridge';
import App from './App.svelte';

afterEach(() => {
  removeFakeBridge();
  sessionStorage.clear();
});

// Alice, a host, signed in with nothing in her feed.
const signedInHost = {
  restore_session: { uuid: 'u1', username: 'Alice' },
  get_orvelle_profile: { rank: 'host', panelAccess: false, inActiveSeason: false },
  set_staff_rank: null,
  admin_get_modpack: { draft: { mods: [], minecraftVersion: null }, dependencyIssues: [] },
  list_accounts: [{ uuid: 'u1', username: 'Alice' }],
  get_feed: null,
  get_latest_winners: null,
  get_article_drafts: null,
  get_game_status: null,
  import_prompt_needed: null,
};

describe('App', () => {
  // The web process died while Alice wrote a new article; the page is loaded again.
  it('comes back to the editor with the article being written', async () => {
    const doc = { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'Texte tapé avant la panne' }] }] };
    const card = { buttonLabel: '', buttonUrl: '', applicationsOn: false, open: true, deadline: '' };
    sessionStorage.setItem('ov-editor-draft', JSON.stringify({ account: 'u1', from: 'archive', slug: null, title: 'Titre en cours', cover: null, card, doc }));
    fakeBridge(signedInHost);
    render(App);
    // The editor's script is read on first use: a slow machine takes its time.
    await waitFor(() => expect((screen.getByRole('textbox', { name: "Titre de l'article" }) as HTMLTextAreaElement).value).toBe('Titre en cours'), { timeout: 20_000 });
    await waitFor(() => expect(screen.getByText('Texte tapé avant la panne')).toBeTruthy());
    expect(screen.getByText('Modifications non enregistrées')).toBeTruthy();
    expect(document.querySelector('#accueil')!.getAttribute('data-view')).toBe('editor');
    // Left without saving, as the player may: the text is gone for good.
    await fireEvent.click(screen.getByRole('button', { name: '← Retour' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Quitter sans enregistrer' }));
    await waitFor(() => expect(document.querySelector('#accueil')!.getAttribute('data-view')).toBe('archive'));
    expect(sessionStorage.getItem('ov-editor-draft')).toBeNull();
    await settle();
  });

  it('keeps working when every command is missing: the sign-in screen shows the generic failure', async () => {
    fakeBridge({});
    render(App);
    await waitFor(() => expect(screen.getByText('Connexion impossible')).toBeTruthy());
    expect(screen.getByRole('alert').textContent).toContain('Une erreur inattendue est survenue.');
    await settle();
  });

  it('signed in: the sidebar, "Accueil" current, the panel and the administration for the host', async () => {
    const bridge = fakeBridge({
      ...signedInHost,
      get_orvelle_profile: { rank: 'host', panelAccess: true, inActiveSeason: false },
      get_settings: reject('x'),
      open_external: null,
    });
    render(App);
    await waitFor(() => expect(screen.getByTestId('account-name').textContent).toBe('Alice'));
    await settle();
    expect(screen.getByRole('button', { current: 'page' }).textContent).toContain('Accueil');
    expect(screen.getByTestId('account-rank').textContent).toBe('Host');
    expect(screen.getByText('Administration')).toBeTruthy();
    await fireEvent.click(screen.getByText('Panel'));
    await settle();
    expect(bridge.callsOf('open_external')[0].args).toEqual({ url: 'https://panel.test' });
    await fireEvent.click(screen.getByText('Logs'));
    expect(document.querySelector('#accueil')!.getAttribute('data-view')).toBe('logs');
  });

  // A view's script may still be on its way: the switch shows the view's heading at once,
  // never an empty main area.
  it('switching to each view shows its heading without waiting for its script', async () => {
    fakeBridge(signedInHost);
    render(App);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Administration' })).toBeTruthy());
    for (const [button, heading] of [
      ['Actualités', 'Actualités'],
      ['Saisons', 'Saisons'],
      ['Mon parcours', 'Mon parcours'],
      ['Logs', 'Logs'],
      ['Administration', 'Administration'],
      ['Paramètres', 'Paramètres'],
    ]) {
      await fireEvent.click(screen.getByRole('button', { name: button }));
      expect(document.querySelector('main h1')?.textContent, button).toBe(heading);
    }
    await settle();
  });
});
