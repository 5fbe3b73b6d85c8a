// @vitest-environment jsdom
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, reject, removeFakeBridge, settle } from '../test/fakeBridge';
import { gameStore } from '../lib/stores/game';
import { updateStore } from '../lib/stores/update';
import { clearToasts, pushToast } from '../lib/stores/toasts';
import Toaster from './Toaster.svelte';
import AccountCard from './AccountCard.svelte';
import ImportPanel from './ImportPanel.svelte';
import LoginScreen from './LoginScreen.svelte';
import UpdateCard from './UpdateCard.svelte';
import UpdateRow from './UpdateRow.svelte';
import WelcomeDialog from './WelcomeDialog.svelte';

afterEach(() => {
  removeFakeBridge();
  localStorage.clear();
});

const noop = () => {};
const login = (auth: unknown, progress: unknown = null) =>
  render(LoginScreen, { auth: auth as never, progress: progress as never, onLogin: noop, onRetry: noop, onCancel: noop });

describe('LoginScreen', () => {
  it('while signing in: the wait text, the bar at 4 % and "Annuler"', async () => {
    fakeBridge({ get_login_images: [] });
    login({ status: 'authenticating' });
    expect(screen.getByText('Un instant')).toBeTruthy();
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('4');
    expect(screen.getByText('Chargement…')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Annuler' })).toBeTruthy();
    expect(screen.getByText('Orvelle Launcher · 1.12.3')).toBeTruthy();
  });

  it('while checking: the payload label and percent, no "Annuler"', () => {
    fakeBridge({ get_login_images: [] });
    login({ status: 'checking' }, { label: 'Xbox Live', completed: 7, total: 10 });
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('70');
    expect(screen.getByText('Xbox Live')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Annuler' })).toBeNull();
  });

  it('a failure shows the lead in bold, the rest after it, and "Réessayer"', () => {
    fakeBridge({ get_login_images: reject('Command get_login_images not found') });
    const long = `${'x'.repeat(200)}. ${'y'.repeat(200)}`;
    login({ status: 'error', error: { kind: 'xsts_failed', message: long } });
    expect(screen.getByText('Connexion impossible')).toBeTruthy();
    const alert = screen.getByRole('alert');
    expect(alert.querySelector('strong')!.textContent).toBe(`${'x'.repeat(200)}.`);
    expect(alert.textContent).toContain('y'.repeat(200));
    expect(alert.className).toContain('break-words');
    expect(screen.getByRole('button', { name: 'Réessayer' })).toBeTruthy();
  });

  it('signed out: the invitation; the photo comes from the cache, refreshed for next time', async () => {
    localStorage.setItem('ov-login-images', '["https://img.test/1.webp"]');
    fakeBridge({ get_login_images: [] });
    const box = vi.spyOn(Element.prototype, 'getBoundingClientRect').mockReturnValue({ width: 550, height: 700 } as DOMRect);
    login({ status: 'logged_out' });
    box.mockRestore();
    expect(screen.getByRole('button', { name: /Se connecter avec Microsoft/ })).toBeTruthy();
    // Through the core, at the size of its column.
    expect(screen.getByTestId('login-photo').getAttribute('src')).toBe('/picture?src=https%3A%2F%2Fimg.test%2F1.webp&w=768&h=768');
    await settle();
    expect(localStorage.getItem('ov-login-images')).toBe('[]');
  });

  it('a corrupt cache shows the built-in photo', () => {
    localStorage.setItem('ov-login-images', '{"not":"a list"}');
    fakeBridge({ get_login_images: reject({ kind: 'network', message: 'x' }) });
    const box = vi.spyOn(Element.prototype, 'getBoundingClientRect').mockReturnValue({ width: 550, height: 700 } as DOMRect);
    login({ status: 'logged_out' });
    box.mockRestore();
    expect(screen.getByTestId('login-photo').getAttribute('src')).toMatch(/login-hall/);
  });
});

// Before the card's tests: the last of them leaves the shared store installing.
describe('UpdateRow', () => {
  it('a failed manual check shows its reason, not "Vous êtes à jour."', async () => {
    const bridge = fakeBridge({ check_launcher_update: reject('Command check_launcher_update not found') });
    render(UpdateRow);
    expect(screen.getByText('Version 1.12.3')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Vérifier les mises à jour' }));
    await waitFor(() => expect(screen.getByText('Impossible de vérifier les mises à jour.')).toBeTruthy());
    expect(screen.queryByText('Vous êtes à jour.')).toBeNull();
    bridge.answer({ check_launcher_update: reject({ kind: 'network', message: 'Serveur injoignable.' }) });
    await fireEvent.click(screen.getByRole('button', { name: 'Vérifier les mises à jour' }));
    await waitFor(() => expect(screen.getByText('Serveur injoignable.')).toBeTruthy());
  });
});

describe('UpdateCard and the settings row', () => {
  const offer = { version: '1.13.0', notes: 'une\ndeux\ntrois\nquatre\ncinq\nsix', blocked: null };

  it('offers the update, then waits for the game to close', async () => {
    const bridge = fakeBridge({ check_launcher_update: offer, get_game_status: reject('x') });
    await gameStore.start();
    await updateStore.check();
    render(UpdateCard);
    expect(screen.getByText('Orvelle 1.13.0')).toBeTruthy();
    expect(screen.getByTestId('update-notes').className).toContain('line-clamp-4');
    expect((screen.getByRole('button', { name: 'Installer et redémarrer' }) as HTMLButtonElement).disabled).toBe(false);
    bridge.emit('game-state', { phase: 'running', crashed: false, exitCode: null });
    await settle();
    expect((screen.getByRole('button', { name: 'Installer et redémarrer' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('Disponible quand le jeu est fermé.')).toBeTruthy();
    bridge.emit('game-state', { phase: 'idle', crashed: false, exitCode: 0 });
    gameStore.stop();
  });

  it('a blocked offer shows why, without the button; a failure report comes first', async () => {
    fakeBridge({
      check_launcher_update: { ...offer, blocked: 'Le launcher est dans un dossier en lecture seule.' },
      last_update_failure: { from: '1.12.3', to: '1.13.0' },
    });
    await updateStore.start();
    updateStore.stop();
    render(UpdateCard);
    const card = screen.getByTestId('update-card');
    expect(card.textContent!.indexOf('Mise à jour non terminée')).toBeLessThan(card.textContent!.indexOf('Mise à jour disponible'));
    expect(screen.getByText("La version 1.13.0 ne s'est pas installée.")).toBeTruthy();
    expect(screen.getByText('Le launcher est dans un dossier en lecture seule.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Installer et redémarrer' })).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Ignorer' }));
    expect(screen.queryByText('Mise à jour non terminée')).toBeNull();
  });

  it('installing with a total of 0 draws the bar at 6 %', async () => {
    const bridge = fakeBridge({ check_launcher_update: offer, install_launcher_update: new Promise(() => {}) });
    await updateStore.check();
    render(UpdateCard);
    void updateStore.install();
    bridge.emit('launcher-update-progress', { downloaded: 10, total: 0 });
    await settle();
    expect((screen.getByTestId('update-bar') as HTMLElement).style.width).toBe('6%');
    expect(screen.getByText('Téléchargement… le launcher va redémarrer.')).toBeTruthy();
  });
});

describe('AccountCard', () => {
  const me = { uuid: 'u1', username: 'Apolline_Durand7' };
  const other = { uuid: 'u2', username: 'Basile' };
  const card = (rank: string | null, extra: Record<string, unknown> = {}) =>
    render(AccountCard, {
      profile: me,
      rank,
      switchingAccount: false,
      onLogout: noop,
      onAddAccount: noop,
      onSwitchAccount: noop,
      onRemoveAccount: noop,
      onCancelAccountSwitch: noop,
      ...extra,
    });

  it('a player with one account has no menu', async () => {
    fakeBridge({ list_accounts: [me] });
    card(null);
    await settle();
    expect((screen.getByText('Apolline_Durand7').closest('button') as HTMLButtonElement).disabled).toBe(true);
  });

  it('two accounts: the other listed, no "Ajouter un compte"; forgetting keeps the menu open', async () => {
    fakeBridge({ list_accounts: [me, other] });
    const onRemoveAccount = vi.fn(async () => null);
    card(null, { onRemoveAccount });
    await settle();
    await fireEvent.click(screen.getByText('Apolline_Durand7').closest('button')!);
    expect(screen.getByTestId('account-menu').textContent).toContain('Basile');
    expect(screen.queryByText('Ajouter un compte')).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Oublier ce compte' }));
    await settle();
    expect(onRemoveAccount).toHaveBeenCalledWith('u2');
    expect(screen.getByTestId('account-menu').textContent).not.toContain('Basile');
  });

  it('staff: "Staff" under the name and "Ajouter un compte"; a host reads "Host"', async () => {
    fakeBridge({ list_accounts: reject('x') });
    const onAddAccount = vi.fn();
    const { unmount } = card('moderateur', { onAddAccount });
    await settle();
    expect(screen.getByTestId('account-rank').textContent).toBe('Staff');
    await fireEvent.click(screen.getByText('Apolline_Durand7').closest('button')!);
    await fireEvent.click(screen.getByText('Ajouter un compte'));
    expect(onAddAccount).toHaveBeenCalled();
    unmount();
    card('host');
    expect(screen.getByTestId('account-rank').textContent).toBe('Host');
  });

  it('while adding: a spinner, "Connexion…" and "Annuler"', () => {
    fakeBridge({ list_accounts: [me] });
    const onCancelAccountSwitch = vi.fn();
    card('host', { switchingAccount: true, onCancelAccountSwitch });
    expect(screen.getByText('Connexion…')).toBeTruthy();
    screen.getByRole('button', { name: 'Annuler' }).click();
    expect(onCancelAccountSwitch).toHaveBeenCalled();
  });
});

describe('ImportPanel and WelcomeDialog', () => {
  const sources = [
    { id: 'vanilla', label: 'Minecraft Launcher', full: false },
    { id: 'prism:a', label: 'Prism — Survie', full: true },
  ];

  it('with confirmation, a second "Reprendre" moves the question', async () => {
    fakeBridge({ detect_import_sources: sources, import_from_source: { items: ['options', 'shaders'], leftOut: [] } });
    render(ImportPanel, { confirm: true });
    await settle();
    expect(screen.getByText('Options et touches')).toBeTruthy();
    expect(screen.getByText('Options, mods et shaders')).toBeTruthy();
    const [first, second] = screen.getAllByRole('button', { name: 'Reprendre' });
    await fireEvent.click(first);
    expect(screen.getAllByRole('button', { name: 'Reprendre' })).toHaveLength(1);
    await fireEvent.click(second);
    expect(screen.getAllByText('Remplacer vos options ?')).toHaveLength(1);
    await fireEvent.click(screen.getByRole('button', { name: 'Confirmer' }));
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe('Repris : options, shaders.'));
  });

  it('names each file the import left out, and why, under what it took', async () => {
    const bridge = fakeBridge({
      detect_import_sources: sources,
      import_from_source: {
        items: ['Shaders (1)'],
        leftOut: ['config/cache/huge.json (plus de 16 Mo)', 'shaderpacks/Huge.zip (plus de 512 Mo)'],
      },
    });
    render(ImportPanel);
    await settle();
    await fireEvent.click(screen.getAllByRole('button', { name: 'Reprendre' })[1]);
    await waitFor(() => expect(screen.getByRole('status').firstChild?.textContent).toBe('Repris : Shaders (1).'));
    // On a line of its own.
    expect(screen.getByRole('status').querySelector('span.block')?.textContent).toBe(
      'Laissé de côté : config/cache/huge.json (plus de 16 Mo), shaderpacks/Huge.zip (plus de 512 Mo).',
    );
    // Nothing taken: the refusal names them itself, in the danger colour.
    const refusal = "Rien n'a été importé. Laissé de côté : shaderpacks/Huge.zip (plus de 512 Mo).";
    bridge.answer({ import_from_source: reject({ kind: 'operation_failed', message: refusal }) });
    await fireEvent.click(screen.getAllByRole('button', { name: 'Reprendre' })[1]);
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe(refusal));
    expect(screen.getByRole('status').className).toContain('text-ov-danger');
  });

  it('sets each file left out apart, so that a right-to-left override in its name reorders nothing else', async () => {
    const mirrored = '\u202Egpj.exe (plus de 16 Mo)';
    fakeBridge({ detect_import_sources: sources, import_from_source: { items: ['Shaders (1)'], leftOut: [mirrored, 'b.zip (plus de 512 Mo)'] } });
    render(ImportPanel);
    await settle();
    await fireEvent.click(screen.getAllByRole('button', { name: 'Reprendre' })[1]);
    const line = await waitFor(() => screen.getByRole('status').querySelector('span.block')!);
    const pieces = [...line.childNodes].filter((node) => node.nodeName !== '#comment' && node.textContent !== '');
    expect(pieces.map((node) => [node.nodeName, node.textContent])).toEqual([
      ['#text', 'Laissé de côté : '],
      ['BDI', mirrored],
      ['#text', ', '],
      ['BDI', 'b.zip (plus de 512 Mo)'],
      ['#text', '.'],
    ]);
  });

  it('a cancelled file pick shows nothing; a failure shows its text; a failed detection offers the file', async () => {
    const bridge = fakeBridge({ detect_import_sources: reject('x'), import_options_file: null });
    render(ImportPanel);
    await settle();
    expect(screen.getByText('Aucun launcher détecté.')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Choisir un fichier options.txt' }));
    await settle();
    expect(screen.getByRole('status').textContent).toBe('');
    bridge.answer({ import_options_file: reject('boom') });
    await fireEvent.click(screen.getByRole('button', { name: 'Choisir un fichier options.txt' }));
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe("L'import a échoué."));
  });

  it('the welcome dialog keeps its photo on a null image, and closes on Escape without waiting', async () => {
    const bridge = fakeBridge({ get_welcome_image: null, detect_import_sources: [], mark_import_offered: reject('x') });
    const onclose = vi.fn();
    const box = vi.spyOn(Element.prototype, 'getBoundingClientRect').mockReturnValue({ width: 576, height: 208 } as DOMRect);
    render(WelcomeDialog, { onclose });
    await settle();
    box.mockRestore();
    expect(screen.getByTestId('welcome-photo').getAttribute('src')).toMatch(/welcome-courtyard/);
    expect(screen.getByRole('dialog').getAttribute('aria-labelledby')).toBe('onboarding-title');
    expect(document.documentElement.dataset.scrollLocks).toBe('1');
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(onclose).toHaveBeenCalledOnce();
    expect(bridge.callsOf('mark_import_offered')).toHaveLength(1);
  });
});

describe('Toaster', () => {
  // A dialog's buttons sit at its foot: while one is open, notifications stand at the window's
  // top, in the room the dialog's backdrop keeps for them whether they show or not.
  it("steps out of an open dialog's way, and back once it closes, moving nothing of the page", async () => {
    fakeBridge({ get_welcome_image: null, detect_import_sources: [] });
    // A notification's height is watched; jsdom has nothing to watch it with.
    vi.stubGlobal('ResizeObserver', class { observe() {} unobserve() {} disconnect() {} });
    const root = document.documentElement;
    // Shown before the stack is drawn, and gone with it: jsdom cannot play their transitions.
    pushToast('Connecté.');
    const toaster = render(Toaster);
    await settle();
    const stack = screen.getByRole('group', { name: 'Notifications' });
    expect(stack.dataset.edge).toBe('bottom');
    const dialog = render(WelcomeDialog, { onclose: noop });
    await settle();
    expect(stack.dataset.edge).toBe('top');
    expect(screen.getByRole('dialog').parentElement!.classList).toContain('dialog-backdrop');
    // No room that follows the notifications shown: the dialog would move with them.
    expect(root.style.getPropertyValue('--toast-room')).toBe('');
    dialog.unmount();
    await settle();
    expect(stack.dataset.edge).toBe('bottom');
    toaster.unmount();
    clearToasts();
    vi.unstubAllGlobals();
  });
});
