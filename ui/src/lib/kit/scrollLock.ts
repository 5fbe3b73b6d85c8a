// One page-wide scroll lock shared by every open dialog: a counter on the root element.
import { writable } from 'svelte/store';

// Whether a dialog is open, so that floating things (the notifications) keep out of its way.
export const dialogOpen = writable(false);

export function lockScroll(root: HTMLElement = document.documentElement, body: HTMLElement = document.body) {
  const count = Number(root.dataset.scrollLocks ?? '0');
  if (count === 0) {
    root.dataset.scrollPrev = root.style.overflow;
    root.style.overflow = 'hidden';
    body.style.overflow = 'hidden';
  }
  root.dataset.scrollLocks = String(count + 1);
  dialogOpen.set(true);
}

export function unlockScroll(root: HTMLElement = document.documentElement, body: HTMLElement = document.body) {
  const count = Number(root.dataset.scrollLocks ?? '0');
  if (count <= 1) {
    root.style.overflow = root.dataset.scrollPrev ?? '';
    body.style.overflow = '';
    delete root.dataset.scrollLocks;
    delete root.dataset.scrollPrev;
    dialogOpen.set(false);
  } else {
    root.dataset.scrollLocks = String(count - 1);
  }
}
