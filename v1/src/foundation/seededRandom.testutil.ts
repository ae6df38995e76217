// A repeatable stream of whole numbers for the generated data of tests and benchmarks.

/** Numbers below `n` drawn from a fixed seed: the same sequence on every run. */
export function seededRandom(seed: number): (n: number) => number {
  let state = seed;
  return (n) => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return (state >>> 8) % n;
  };
}
