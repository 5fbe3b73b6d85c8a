// @vitest-environment jsdom
import { fireEvent, render, screen } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import DateField from './DateField.svelte';

describe('date field', () => {
  it('opens on the value’s month, moves between months and picks a day', async () => {
    const onchange = vi.fn();
    render(DateField, { value: '2026-01-31', label: "jusqu'au", onchange });
    expect(screen.getByRole('button', { name: "jusqu'au" }).textContent).toContain('Samedi 31 janvier 2026');
    await fireEvent.click(screen.getByRole('button', { name: "jusqu'au" }));
    expect(screen.getByText('janvier 2026')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Mois suivant' }));
    expect(screen.getByText('février 2026')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: '15' }));
    expect(onchange).toHaveBeenCalledWith('2026-02-15');
    await fireEvent.click(screen.getByRole('button', { name: 'Terminé' }));
    expect(screen.queryByText('février 2026')).toBeNull();
  });

  it('shows the muted prompt when empty', () => {
    render(DateField, { value: '', label: 'Date' });
    expect(screen.getByText('Choisir une date')).toBeTruthy();
  });
});
