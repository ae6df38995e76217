// The online lookup's state for one track: the query, the search, the chosen result with its
// cover loaded in the background and its artist facts filled in, and the field ticks. The state
// stays while the same track is shown again and starts afresh for another track.
import { useRef, useState } from "react";
import { lookupArtistMetadata, searchArtistInfoByName, searchOnlineMetadata } from "../foundation/commands";
import type { ArtistInfo, OnlineMetadataResult, TrackV2 } from "../foundation/records";
import { useStartFor } from "../foundation/useOpening";
import { fileStem } from "../library/trackFormat";
import { allFields, type FieldSelection, type OnlineField } from "./metadataEdit";

export type LookupStatus = "idle" | "searching" | "not_found" | "error" | "found";
export type LookupStep = "search" | "confirm";

/** Loads an image without credentials; resolves once it has loaded, rejects when it cannot. */
export type ImageLoader = (url: string) => Promise<void>;

export const loadImage: ImageLoader = (url) =>
  new Promise((resolve, reject) => {
    const img = new Image();
    img.crossOrigin = "anonymous";
    img.onload = () => resolve();
    img.onerror = () => reject(new Error("封面加载失败"));
    img.src = url;
  });

/** The artist facts taken from a lookup reply: kind and gender always, the country when given. */
export function withArtistFacts(result: OnlineMetadataResult, info: ArtistInfo): OnlineMetadataResult {
  return {
    ...result,
    artistType: info.artistType ?? null,
    artistGender: info.artistGender ?? null,
    country: info.country ? info.country : result.country,
  };
}

export function useOnlineLookup(open: boolean, track: TrackV2 | null, load: ImageLoader = loadImage) {
  const [queryTitle, setQueryTitle] = useState("");
  const [queryArtist, setQueryArtist] = useState("");
  const [status, setStatus] = useState<LookupStatus>("idle");
  const [step, setStep] = useState<LookupStep>("search");
  const [results, setResults] = useState<OnlineMetadataResult[]>([]);
  const [selected, setSelected] = useState<number | null>(null);
  const [error, setError] = useState("");
  const [covers, setCovers] = useState<ReadonlyMap<number, string>>(new Map());
  const [selection, setSelection] = useState<FieldSelection>(() => allFields(true));
  // Bumped by every search and every new track: answers of an older generation are dropped.
  const generation = useRef(0);

  // A new track starts afresh in the very render that opens the lookup for it: started in an
  // effect, the opening would first be painted with an empty query or the last track's. Answers
  // still on their way for the previous track are dropped from here on.
  useStartFor(open ? track : null, (opened) => {
    generation.current++;
    setQueryTitle(opened.title?.trim() || fileStem(opened.name));
    setQueryArtist(opened.artist ?? "");
    setStatus("idle");
    setStep("search");
    setResults([]);
    setSelected(null);
    setError("");
    setCovers(new Map());
    setSelection(allFields(true));
  });

  const search = async () => {
    const title = queryTitle.trim();
    if (!title || status === "searching") return;
    const gen = ++generation.current;
    setStatus("searching");
    setError("");
    setResults([]);
    setSelected(null);
    setCovers(new Map());
    const artist = queryArtist.trim() || undefined;
    const duration = track?.duration && track.duration > 0 ? track.duration : undefined;
    try {
      const found = await searchOnlineMetadata(title, artist, duration);
      if (gen !== generation.current) return;
      setResults(found);
      setStatus(found.length === 0 ? "not_found" : "found");
    } catch (e) {
      if (gen !== generation.current) return;
      // A command's failure is a plain text; only a page-side exception has a message to show.
      setError(e instanceof Error ? e.message : "搜索失败");
      setStatus("error");
    }
  };

  const select = (index: number) => {
    const result = results[index];
    if (!result) return;
    setSelected(index);
    setStep("search");
    const gen = generation.current;
    if (result.coverUrl && !covers.has(index)) {
      const url = result.coverUrl;
      load(url)
        .then(() => {
          if (gen === generation.current) setCovers((m) => new Map(m).set(index, url));
        })
        .catch(() => {});
    }
    if (!result.artistType && !result.artistGender && !result.country) {
      const ask = result.artistMbid
        ? lookupArtistMetadata(result.artistMbid)
        : result.artist
          ? searchArtistInfoByName(result.artist)
          : null;
      ask
        ?.then((info) => {
          if (gen !== generation.current) return;
          setResults((list) => list.map((r, i) => (i === index ? withArtistFacts(r, info) : r)));
        })
        .catch(() => {});
    }
  };

  const setField = (field: OnlineField, on: boolean) => setSelection((s) => ({ ...s, [field]: on }));

  return {
    queryTitle,
    setQueryTitle,
    queryArtist,
    setQueryArtist,
    status,
    step,
    setStep,
    results,
    selected,
    error,
    covers,
    selection,
    setSelection,
    setField,
    search,
    select,
  };
}
