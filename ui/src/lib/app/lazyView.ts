// A screen whose script is fetched on demand, then kept: the first screen does not wait for
// the code of the others. Once fetched it is handed over as is, not as a promise, so showing
// it again draws it at once.
export type LazyView<T> = () => T | Promise<T>;

export function lazyView<T>(load: () => Promise<{ default: T }>): LazyView<T> {
  let component: T | undefined;
  let loading: Promise<T> | null = null;
  return () => component ?? (loading ??= load().then((module) => (component = module.default)));
}

// Fetches the given views' scripts in the background, a failure left to the view's own showing.
export function preload(views: LazyView<unknown>[]): void {
  for (const view of views) Promise.resolve(view()).catch(() => {});
}
