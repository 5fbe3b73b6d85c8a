import { svelte } from '@sveltejs/vite-plugin-svelte';
import tailwindcss from '@tailwindcss/vite';
import { svelteTesting } from '@testing-library/svelte/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [svelte(), tailwindcss(), ...(process.env.VITEST ? [svelteTesting()] : [])],
  // The development shell loads the page from this loopback port.
  server: { host: 'localhost', port: 1420, strictPort: true },
  build: {
    target: 'es2022',
    // Fonts and pictures stay files: the shell serves each one from its embedded table.
    assetsInlineLimit: 0,
  },
  // Dates are compared in a fixed zone far from UTC, so a UTC reading of a bare date shows.
  // Component tests get a generous limit: a loaded two-core machine renders slowly.
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
    env: { TZ: 'Pacific/Kiritimati' },
    testTimeout: 30_000,
    setupFiles: ['src/test/setup.ts'],
  },
});
