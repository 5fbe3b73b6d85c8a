// Counts forced layouts under jsdom: a read of the layout (a size, a box, a computed style)
// after a style write since the previous read makes a real engine lay the page out again
// before it can answer.

const READS: [object, string][] = [
  [Element.prototype, 'clientWidth'],
  [Element.prototype, 'clientHeight'],
  [Element.prototype, 'scrollWidth'],
  [Element.prototype, 'scrollHeight'],
  [HTMLElement.prototype, 'offsetWidth'],
  [HTMLElement.prototype, 'offsetHeight'],
];

export function traceLayout() {
  let dirty = false;
  let forced = 0;
  const restore: (() => void)[] = [];
  // A method is wrapped where it is called, a property where it is read or written.
  const wrap = (owner: object, key: string, effect: 'read' | 'write') => {
    const original = Object.getOwnPropertyDescriptor(owner, key);
    if (!original) return;
    const slot = 'value' in original ? 'value' : effect === 'read' ? 'get' : 'set';
    const inner = original[slot] as (...args: unknown[]) => unknown;
    Object.defineProperty(owner, key, {
      ...original,
      [slot]: function (this: unknown, ...args: unknown[]) {
        if (effect === 'write') dirty = true;
        else {
          if (dirty) forced++;
          dirty = false;
        }
        return inner.apply(this, args);
      },
    });
    restore.push(() => Object.defineProperty(owner, key, original));
  };
  const styles = CSSStyleDeclaration.prototype;
  for (const [key, descriptor] of Object.entries(Object.getOwnPropertyDescriptors(styles))) {
    if (descriptor.set) wrap(styles, key, 'write');
  }
  wrap(styles, 'setProperty', 'write');
  for (const [owner, key] of READS) wrap(owner, key, 'read');
  wrap(Element.prototype, 'getBoundingClientRect', 'read');
  wrap(window, 'getComputedStyle', 'read');
  return {
    get forcedLayouts() {
      return forced;
    },
    stop: () => restore.reverse().forEach((undo) => undo()),
  };
}
