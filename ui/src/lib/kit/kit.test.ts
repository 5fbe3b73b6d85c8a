// @vitest-environment jsdom
import { fireEvent, render, screen } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import { lockScroll, unlockScroll } from './scrollLock';
import Address from './Address.svelte';
import { FLOAT_ROOM, floatRoom } from './floatRoom';
import Dialog from './Dialog.svelte';
import NumberField from './NumberField.svelte';
import Select from './Select.svelte';
import Switch from './Switch.svelte';
import { createRawSnippet } from 'svelte';

describe('scroll lock', () => {
  it('two dialogs share one lock, restored when both close', () => {
    const root = document.documentElement;
    root.style.overflow = 'auto';
    lockScroll();
    lockScroll();
    expect(root.dataset.scrollLocks).toBe('2');
    expect(root.style.overflow).toBe('hidden');
    unlockScroll();
    expect(root.style.overflow).toBe('hidden');
    unlockScroll();
    expect(root.style.overflow).toBe('auto');
    expect(document.body.style.overflow).toBe('');
    expect(root.dataset.scrollLocks).toBeUndefined();
    expect(root.dataset.scrollPrev).toBeUndefined();
  });

  it('a Dialog locks while open and closes on Escape', async () => {
    const onclose = vi.fn();
    const { rerender } = render(Dialog, { open: true, title: 'Supprimer ?', onclose });
    expect(screen.getByRole('dialog').getAttribute('aria-modal')).toBe('true');
    expect(document.documentElement.dataset.scrollLocks).toBe('1');
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(onclose).toHaveBeenCalledOnce();
    await rerender({ open: false, title: 'Supprimer ?', onclose });
    expect(document.documentElement.dataset.scrollLocks).toBeUndefined();
  });
});

describe('NumberField and Select', () => {
  it('the first increase from null lands on min; leaving clamps', async () => {
    const onchange = vi.fn();
    render(NumberField, { value: null, min: 640, max: 4096, step: 512, onchange });
    await fireEvent.pointerDown(screen.getByRole('button', { name: 'Augmenter' }));
    await fireEvent.pointerUp(screen.getByRole('button', { name: 'Augmenter' }));
    expect(onchange).toHaveBeenLastCalledWith(640);
    const input = screen.getByRole('spinbutton') as HTMLInputElement;
    await fireEvent.input(input, { target: { value: '9000' } });
    await fireEvent.blur(input);
    expect(onchange).toHaveBeenLastCalledWith(4096);
    expect(input.value).toBe('4096');
  });

  it('a value matching no option shows "—"; choosing calls onchange', async () => {
    const onchange = vi.fn();
    render(Select, { value: 'zz', options: [{ value: 'a', label: 'Alpha' }, { value: 'b', label: 'Bravo', hint: 'deuxième' }], onchange, label: 'Choix' });
    const control = screen.getByRole('button', { name: 'Choix' });
    expect(control.textContent).toContain('—');
    await fireEvent.click(control);
    expect(screen.getByRole('listbox').id).toMatch(/^sel-[0-9a-z]{6}$/);
    await fireEvent.keyDown(control, { key: 'b' });
    await fireEvent.keyDown(control, { key: 'Enter' });
    expect(onchange).toHaveBeenCalledWith('b');
  });
});

describe('Switch', () => {
  const content = (text: string) => createRawSnippet(() => ({ render: () => `<span>${text}</span>` }));

  it.each([
    ['its label', { label: 'Publier en bêta', children: content('Release (tous)') }, 'Publier en bêta'],
    ['its label content when it has no label', { children: content('Exige le launcher') }, 'Exige le launcher'],
  ])('is named by %s', (_, props, name) => {
    render(Switch, props);
    expect(screen.getByRole('switch', { name })).toBeTruthy();
  });

  it('two switches with label content each keep their own name', () => {
    render(Switch, { children: content('Staff et hosts seulement') });
    render(Switch, { children: content('Bouton Jouer') });
    expect(screen.getAllByRole('switch').map((s) => s.getAttribute('aria-labelledby') && document.getElementById(s.getAttribute('aria-labelledby')!)?.textContent)).toEqual([
      'Staff et hosts seulement',
      'Bouton Jouer',
    ]);
  });
});

describe('Address', () => {
  it('may break after each slash, and is not cut anywhere else by its style', () => {
    const { container } = render(Address, { text: 'http://play.orvelle.fr:8080/orvelle-pack.zip' });
    const code = container.querySelector('code')!;
    expect(code.textContent).toBe('http://play.orvelle.fr:8080/orvelle-pack.zip');
    expect(code.innerHTML.replace(/<!---->/g, '')).toBe('http://<wbr>play.orvelle.fr:8080/<wbr>orvelle-pack.zip<wbr>');
    expect(code.className).not.toContain('break-all');
  });
});

describe('floatRoom', () => {
  it('holds the room from the element to the window bottom plus a gap, and gives it back', () => {
    const root = document.createElement('div');
    const node = document.createElement('aside');
    node.getBoundingClientRect = () => ({ top: innerHeight - 216 }) as DOMRect;
    const action = floatRoom(node, root);
    expect(root.style.getPropertyValue(FLOAT_ROOM)).toBe('232px');
    node.getBoundingClientRect = () => ({ top: innerHeight - 316 }) as DOMRect;
    window.dispatchEvent(new Event('resize'));
    expect(root.style.getPropertyValue(FLOAT_ROOM)).toBe('332px');
    action.destroy();
    expect(root.style.getPropertyValue(FLOAT_ROOM)).toBe('');
  });
});
