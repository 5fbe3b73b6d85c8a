import { svelte } from '@sveltejs/vite-plugin-svelte';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [svelte(), tailwindcss()],
  // The development shell loads the page from this loopback port.
  server: { host: 'localhost', port: 1420, strictPort: true },
  build: {
    target: 'es2022',
    // Fonts and pictures stay files: the shell serves each one from its embedded table.
    assetsInlineLimit: 0,
  },
  test: { include: ['src/**/*.test.ts'], environment: 'node' },
});
