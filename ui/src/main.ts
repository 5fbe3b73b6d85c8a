import { mount } from 'svelte';
import App from './App.svelte';
import './app.css';

mount(App, { target: document.getElementById('app')! });

// The first frame with the page mounted, for start-up measurements (bench/shell).
requestAnimationFrame(() => requestAnimationFrame(() => performance.mark('first-frame')));
