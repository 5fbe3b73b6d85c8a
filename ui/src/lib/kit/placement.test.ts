import { describe, expect, it } from 'vitest';
import { nextHoldDelay, selectPlacement, stepValue, tooltipPlacement, typeAhead, HOLD_FIRST_MS } from './placement';

describe('NumberField steps', () => {
  it.each([
    ['null up lands on min', null, 1, { min: 640, max: 4096 }, 640],
    ['null down lands on min', null, -1, { min: 640 }, 640],
    ['null without bounds lands on 0', null, 1, {}, 0],
    ['up', 1024, 1, { min: 640, step: 512 }, 1536],
    ['clamped to max', 4000, 1, { max: 4096, step: 512 }, 4096],
    ['clamped to min', 700, -1, { min: 640, step: 512 }, 640],
    ['decimals of the step', 0.1, 1, { step: 0.2 }, 0.3],
  ] as const)('%s', (_n, value, dir, options, expected) => {
    expect(stepValue(value, dir, options)).toBe(expected);
  });

  it('holds at 380 ms, then 0.8 times shorter down to 45 ms', () => {
    const delays = [HOLD_FIRST_MS];
    while (delays.length < 20) delays.push(nextHoldDelay(delays.at(-1)!));
    expect(delays.slice(0, 3)).toEqual([380, 304, 243.20000000000002]);
    expect(delays.at(-1)).toBe(45);
    expect(Math.min(...delays)).toBe(45);
  });
});

describe('Select placement', () => {
  it.each([
    ['room below', { top: 100, bottom: 132 }, 800, 5, { upward: false, maxHeight: 256 }],
    ['near the bottom with many options', { top: 700, bottom: 732 }, 800, 20, { upward: true, maxHeight: 256 }],
    ['little room on both sides', { top: 50, bottom: 82 }, 150, 20, { upward: false, maxHeight: 120 }],
    ['few options fit below', { top: 600, bottom: 632 }, 800, 3, { upward: false, maxHeight: 156 }],
  ])('%s', (_n, box, height, count, expected) => {
    expect(selectPlacement(box, height, count)).toEqual(expected);
  });

  it('type-ahead moves to the next match, then wraps to the first', () => {
    const labels = ['Alpha', 'beta', 'Bravo', 'Charlie'];
    expect(typeAhead(labels, 0, 'b')).toBe(1);
    expect(typeAhead(labels, 1, 'B')).toBe(2);
    expect(typeAhead(labels, 2, 'b')).toBe(1);
    expect(typeAhead(labels, 0, 'z')).toBe(-1);
  });
});

describe('Tooltip placement', () => {
  it.each([
    ['below with room', { left: 100, top: 300, bottom: 320 }, { left: 100, below: true, top: 326, bottom: null }],
    ['above near the bottom', { left: 100, top: 700, bottom: 720 }, { left: 100, below: false, top: null, bottom: 106 }],
    ['clamped on the right', { left: 900, top: 10, bottom: 30 }, { left: 704, below: true, top: 36, bottom: null }],
    ['clamped on the left', { left: 2, top: 10, bottom: 30 }, { left: 8, below: true, top: 36, bottom: null }],
  ])('%s', (_n, anchor, expected) => {
    expect(tooltipPlacement(anchor, 1000, 800)).toEqual(expected);
  });
});
