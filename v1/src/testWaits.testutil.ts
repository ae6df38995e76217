// How long the page's tests wait for a condition (Testing Library's findBy… and waitFor, and
// vi.waitFor): only a guard against a hang, with room for a loaded two-core machine. A test's own
// limit (testTimeout in vite.config.ts) lies above it, so that a stuck wait fails naming what it
// waited for.
export const WAIT_MS = 120_000;
