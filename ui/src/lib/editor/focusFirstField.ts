// An editor dialog's first field takes the focus when the dialog opens. `autofocus` alone
// does not do it: it only acts while nothing has the focus, and the body editor has it.
export function focusFirstField(node: HTMLElement) {
  const focus = () => {
    if (!node.contains(document.activeElement)) node.querySelector<HTMLElement>('input, textarea')?.focus();
  };
  queueMicrotask(focus);
  // The body editor's own commands focus it on the next frame: come after them.
  requestAnimationFrame(focus);
}
