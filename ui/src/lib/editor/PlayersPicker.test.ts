// @vitest-environment jsdom
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, removeFakeBridge, settle } from '../../test/fakeBridge';
import PlayersPicker from './PlayersPicker.svelte';

afterEach(() => removeFakeBridge());

const found = [
  { uuid: 'u-al', username: 'Alizée' },
  { uuid: 'u-ma', username: 'Malo' },
];

describe('players picker', () => {
  it('searches from two characters, adds once, empties a badge to null, validates a copy', async () => {
    const bridge = fakeBridge({ search_players: ({ query }: Record<string, unknown>) => (query === 'al' ? found : 'pas une liste') });
    const initial = [{ uuid: 'u-ma', username: 'Malo', label: 'Hôte', badge: 'MVP' }];
    const onValidate = vi.fn();
    render(PlayersPicker, { initial, onValidate, onClose: () => {} });
    const search = screen.getByRole('textbox', { name: 'Chercher un joueur par pseudo…' });
    await fireEvent.input(search, { target: { value: 'a' } });
    await new Promise((r) => setTimeout(r, 400));
    expect(bridge.calls).toHaveLength(0);
    expect(screen.queryByText('Aucun joueur trouvé.')).toBeNull();
    await fireEvent.input(search, { target: { value: 'al' } });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Alizée' })).toBeTruthy());
    expect(bridge.calls).toEqual([{ name: 'search_players', args: { query: 'al' } }]);
    await fireEvent.click(screen.getByRole('button', { name: 'Alizée' }));
    expect((search as HTMLInputElement).value).toBe('');
    await fireEvent.input(search, { target: { value: 'al' } });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Malo' })).toBeTruthy());
    await fireEvent.click(screen.getByRole('button', { name: 'Malo' }));
    await fireEvent.input(screen.getAllByRole('textbox', { name: 'Pastille' })[0], { target: { value: '' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Valider' }));
    expect(onValidate).toHaveBeenCalledWith([
      { uuid: 'u-ma', username: 'Malo', label: 'Hôte', badge: null },
      { uuid: 'u-al', username: 'Alizée', label: '', badge: null },
    ]);
    expect(initial[0].badge).toBe('MVP');
  });

  it('an answer that is not a list counts as no result', async () => {
    fakeBridge({ search_players: 'pas une liste' });
    render(PlayersPicker, { initial: [], onValidate: () => {}, onClose: () => {} });
    await fireEvent.input(screen.getByRole('textbox', { name: 'Chercher un joueur par pseudo…' }), { target: { value: 'zz' } });
    await waitFor(() => expect(screen.getByText('Aucun joueur trouvé.')).toBeTruthy());
    await settle();
    expect((screen.getByRole('button', { name: 'Valider' }) as HTMLButtonElement).disabled).toBe(true);
  });
});
