// @vitest-environment jsdom
import { render } from '@testing-library/svelte';
import { describe, expect, it } from 'vitest';
import ArticleBody from './ArticleBody.svelte';
import ArticleHeader from './ArticleHeader.svelte';
import ArticleCard from '../reading/ArticleCard.svelte';
import FeedHero from '../reading/FeedHero.svelte';

// A picture loads only from the web or from the community's content path, in every view: a
// data address of a few kilobytes can stand for an image of gigabytes once decoded.
const PICTURES: [string, string, boolean][] = [
  ['a web address', 'https://orvelle.example/a.png', true],
  ['a web address in capitals', 'HTTP://ORVELLE.EXAMPLE/A.PNG', true],
  ["the community's content path", '/content/images/a.png', true],
  ['a data address', 'data:image/png;base64,iVBORw0KGgo=', false],
  ['a blob address', 'blob:ov://localhost/3f2a', false],
  ['a local file', 'file:///etc/passwd', false],
  ["the page's own files", 'ov://localhost/favicon.png', false],
  ['another path of the page', '/assets/logo.png', false],
  ['an address without scheme', '//orvelle.example/a.png', false],
];

describe('pictures of an article and of the feed', () => {
  it.each(PICTURES)('in the body, %s (%s) is shown: %s', (_name, src, shown) => {
    const { container } = render(ArticleBody, { blocks: [{ t: 'image', src, alt: '', layout: 'full' }] });
    expect(container.querySelector('figure.ov-img-box')).toBeTruthy();
    expect(container.querySelector('figure img')?.getAttribute('src') ?? null).toBe(shown ? src : null);
  });

  it.each(PICTURES)('in the banner, %s (%s) is shown: %s', (_name, image, shown) => {
    const { container } = render(ArticleHeader, { title: 'Titre', image, generated: { color: null, season: 2 } });
    expect(container.querySelector('.ov-banner > img')?.getAttribute('src') ?? null).toBe(shown ? image : null);
  });

  it.each(PICTURES)("in the feed's hero, %s (%s) is shown: %s", (_name, image, shown) => {
    const { container } = render(FeedHero, { hero: { title: 'Titre', image }, failed: false, onOpenArticle: () => {} });
    expect(container.querySelector('.feed-hero > img')?.getAttribute('src') ?? null).toBe(shown ? image : null);
  });

  it.each(PICTURES)('on a card, %s (%s) is shown: %s', (_name, image, shown) => {
    const { container } = render(ArticleCard, { item: { title: 'Titre', image }, onOpenArticle: () => {} });
    expect(container.querySelector('img')?.getAttribute('src') ?? null).toBe(shown ? image : null);
  });
});
