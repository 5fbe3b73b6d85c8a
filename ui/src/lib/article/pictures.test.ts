// @vitest-environment jsdom
import { render } from '@testing-library/svelte';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import ArticleBody from './ArticleBody.svelte';
import ArticleHeader from './ArticleHeader.svelte';
import ArticleCard from '../reading/ArticleCard.svelte';
import FeedHero from '../reading/FeedHero.svelte';

// A picture loads only from the web, through the core at its drawn size, in every view: a data
// address of a few kilobytes can stand for an image of gigabytes once decoded. The core fetches
// http(s) only, and has made the community's content path an https address before the page sees it.
const PICTURES: [string, string, boolean][] = [
  ['a web address', 'https://orvelle.example/a.png', true],
  ['a web address in capitals', 'HTTP://ORVELLE.EXAMPLE/A.PNG', true],
  ['an http address', 'http://orvelle.example/a.png', true],
  ["the community's content path, left relative", '/content/images/a.png', false],
  ['a data address', 'data:image/png;base64,iVBORw0KGgo=', false],
  ['a blob address', 'blob:ov://localhost/3f2a', false],
  ['a local file', 'file:///etc/passwd', false],
  ["the page's own files", 'ov://localhost/favicon.png', false],
  ['another path of the page', '/assets/logo.png', false],
  ['an address without scheme', '//orvelle.example/a.png', false],
];

// Every box is 400 × 200 pixels: the picture asked for is one of 512 × 256.
const drawn = (src: string) => `/picture?${new URLSearchParams({ src, w: '512', h: '256' })}`;
beforeEach(() => {
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockReturnValue({ width: 400, height: 200 } as DOMRect);
});

describe('pictures of an article and of the feed', () => {
  it.each(PICTURES)('in the body, %s (%s) is shown: %s', (_name, src, shown) => {
    const { container } = render(ArticleBody, { blocks: [{ t: 'image', src, alt: '', layout: 'full' }] });
    expect(container.querySelector('figure.ov-img-box')).toBeTruthy();
    expect(container.querySelector('figure img')?.getAttribute('src') ?? null).toBe(shown ? drawn(src) : null);
  });

  it.each(PICTURES)('in the banner, %s (%s) is shown: %s', (_name, image, shown) => {
    const { container } = render(ArticleHeader, { title: 'Titre', image, generated: { color: null, season: 2 } });
    expect(container.querySelector('.ov-banner > img')?.getAttribute('src') ?? null).toBe(shown ? drawn(image) : null);
  });

  it.each(PICTURES)("in the feed's hero, %s (%s) is shown: %s", (_name, image, shown) => {
    const { container } = render(FeedHero, { hero: { title: 'Titre', image }, failed: false, onOpenArticle: () => {} });
    expect(container.querySelector('.feed-hero > img')?.getAttribute('src') ?? null).toBe(shown ? drawn(image) : null);
  });

  it.each(PICTURES)('on a card, %s (%s) is shown: %s', (_name, image, shown) => {
    const { container } = render(ArticleCard, { item: { title: 'Titre', image }, onOpenArticle: () => {} });
    expect(container.querySelector('img')?.getAttribute('src') ?? null).toBe(shown ? drawn(image) : null);
  });
});
