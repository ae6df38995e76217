// Tracks whose sort texts a collator orders by more than their code units, and the order the
// plain collator sort gives them: what the list's faster sorts are checked against.
import type { TrackV2 } from "../foundation/records";
import { seededRandom } from "../foundation/seededRandom.testutil";
import { sortKeyOf } from "./listPipeline";
import type { SortBy, SortOrder } from "./listTypes";
import { plainTrack } from "./testTracks.testutil";

// Texts a collator orders by more than their code units: scripts, accents, case, digit runs
// (leading zeros too), blanks, punctuation and the empty text.
const PARTS = [
  "",
  " ",
  "a",
  "A",
  "á",
  "Ä",
  "e",
  "é",
  "É",
  "z",
  "ß",
  "ss",
  "æ",
  "ø",
  "2",
  "02",
  "10",
  "9",
  "-",
  "_",
  "(",
  "·",
  "爱",
  "愛",
  "国",
  "周杰伦",
  "晴天",
  "さくら",
  "サクラ",
  "한",
  "Ω",
  "ж",
  "🎵",
];

export function trickyTracks(n: number, seed: number): TrackV2[] {
  const rnd = seededRandom(seed);
  const text = (parts: number) => Array.from({ length: parts }, () => PARTS[rnd(PARTS.length)]).join("");
  return Array.from({ length: n }, (_, i) =>
    plainTrack(`${text(2)}/${text(1 + rnd(3))}${i % 3 === 0 ? "" : i}.mp3`, {
      title: rnd(5) === 0 ? "" : text(1 + rnd(4)),
      artist: rnd(4) === 0 ? undefined : text(1 + rnd(2)),
      size: rnd(50),
    }),
  );
}

/** The list order by the plain collator sort: key, then relPath, then position; desc reverses it. */
export function plainOrder(tracks: TrackV2[], sortBy: SortBy, order: SortOrder, collator: Intl.Collator): TrackV2[] {
  const keyed = tracks.map((t, i) => ({ t, i, k: sortKeyOf(t, sortBy, {}) }));
  keyed.sort(
    (a, b) =>
      (typeof a.k === "number" && typeof b.k === "number" ? a.k - b.k : collator.compare(String(a.k), String(b.k))) ||
      collator.compare(a.t.relPath, b.t.relPath) ||
      a.i - b.i,
  );
  const sorted = keyed.map((x) => x.t);
  return order === "desc" ? sorted.reverse() : sorted;
}
