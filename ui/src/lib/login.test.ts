import { describe, expect, it } from 'vitest';
import { loginHeading, loginImageUrls, loginPercent, pickLoginImage, readLoginImages, splitError, writeLoginImages } from './login';

const storage = (value: string | null) => ({ getItem: () => value });

describe('login image cache', () => {
  it.each([
    ['missing', null, []],
    ['not JSON', '{nope', []],
    ['not an array', '{"a":1}', []],
    ['numbers', '[1,2]', []],
    ['mixed', '["a.webp",3,"b.webp"]', ['a.webp', 'b.webp']],
  ])('%s', (_n, value, expected) => expect(readLoginImages(storage(value))).toEqual(expected));

  it('ignores a refused write', () => {
    expect(() =>
      writeLoginImages({ setItem: () => { throw new Error('quota'); } }, ['a']),
    ).not.toThrow();
  });

  it('reads the addresses of an answer, even an empty one', () => {
    expect(loginImageUrls([{ id: 1, url: 'https://x/1.webp', bytes: 3 }, { id: 2 }])).toEqual(['https://x/1.webp']);
    expect(loginImageUrls([])).toEqual([]);
    expect(loginImageUrls(null)).toBeNull();
  });

  it('picks the built-in photo when empty, else any cached one', () => {
    expect(pickLoginImage([], 'hall.webp')).toBe('hall.webp');
    expect(pickLoginImage(['a', 'b', 'c'], 'hall', () => 0.99)).toBe('c');
    expect(pickLoginImage(['a', 'b', 'c'], 'hall', () => 0)).toBe('a');
  });
});

describe('progress and errors', () => {
  it.each([
    [null, 4],
    [{ completed: 0, total: 10 }, 4],
    [{ completed: 7, total: 10 }, 70],
    [{ completed: 5, total: 5 }, 100],
    [{ completed: 1, total: 0 }, 4],
  ])('%j → %i %', (progress, expected) => expect(loginPercent(progress)).toBe(expected));

  it.each([
    ['Compte Xbox introuvable. Créez-en un sur xbox.com.', 'Compte Xbox introuvable.', 'Créez-en un sur xbox.com.'],
    ['Une erreur inattendue est survenue.', 'Une erreur inattendue est survenue.', ''],
    ['Version 1.2.3 refusée. Réessayez. Encore.', 'Version 1.2.3 refusée.', 'Réessayez. Encore.'],
  ])('%s', (message, lead, rest) => expect(splitError(message)).toEqual({ lead, rest }));

  it.each([
    ['checking', 'Un instant'],
    ['authenticating', 'Un instant'],
    ['error', 'Connexion impossible'],
    ['logged_out', 'Connexion'],
  ])('heading while %s', (status, heading) => expect(loginHeading(status)).toBe(heading));
});
