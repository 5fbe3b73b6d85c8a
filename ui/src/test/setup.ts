// Component tests run on loaded two-core machines too: the waits of Testing Library get the
// same patience as the tests themselves rather than their one-second default.
import { configure } from '@testing-library/svelte';

configure({ asyncUtilTimeout: 10_000 });
