// Runs an asynchronous step over a list with a bounded number of steps in flight.

/**
 * `step` for every item, at most `limit` at a time, started in list order; the results in list
 * order. A step that rejects rejects the whole (callers that must not fail catch inside `step`).
 */
export async function mapLimited<T, R>(
  items: readonly T[],
  limit: number,
  step: (item: T, index: number) => Promise<R>,
): Promise<R[]> {
  const results = new Array<R>(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const i = next++;
      results[i] = await step(items[i], i);
    }
  };
  const workers = Math.max(1, Math.min(Math.floor(limit), items.length));
  await Promise.all(Array.from({ length: workers }, worker));
  return results;
}
