// A screen whose script is fetched the first time it is shown, then kept: the first screen
// does not wait for the code of the others.
export function lazyView<T>(load: () => Promise<{ default: T }>): () => Promise<T> {
  let loaded: Promise<T> | null = null;
  return () => (loaded ??= load().then((module) => module.default));
}
