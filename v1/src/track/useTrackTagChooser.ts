// The tag chooser of the player view (the strip's pop-over and the panel's inline chooser): it
// starts from the shown tags, remembers the track key it was opened for, toggles in click order
// and on closing stores exactly the chosen list under that key.
import { useState } from "react";
import type { TrackV2 } from "../foundation/records";
import { resolveTargetKey, setKeyTags, tagsInGroupOrder, type TagStateDocument } from "../tags/tagModel";

export type TagStateSetter = (update: TagStateDocument | ((prev: TagStateDocument) => TagStateDocument)) => void;

interface Chooser {
  key: string | undefined;
  selected: string[];
}

/** A click: a selected id leaves, another one joins at the end. */
export function toggleChosen(selected: readonly string[], tagId: string): string[] {
  return selected.includes(tagId) ? selected.filter((id) => id !== tagId) : [...selected, tagId];
}

export function useTrackTagChooser(tagState: TagStateDocument, setTagState: TagStateSetter | undefined) {
  const [chooser, setChooser] = useState<Chooser | null>(null);
  const [search, setSearch] = useState("");
  return {
    isOpen: chooser !== null,
    selected: chooser?.selected ?? [],
    search,
    setSearch,
    open(track: TrackV2) {
      setSearch("");
      setChooser({ key: resolveTargetKey(track), selected: tagsInGroupOrder(tagState, track).map((t) => t.tag.id) });
    },
    toggle(tagId: string) {
      setChooser((c) => (c ? { ...c, selected: toggleChosen(c.selected, tagId) } : c));
    },
    /** Stores the chosen list (also an empty one) under the remembered key and closes. */
    close() {
      if (chooser && setTagState) {
        const { key, selected } = chooser;
        setTagState((doc) => setKeyTags(doc, key, selected));
      }
      setChooser(null);
      setSearch("");
    },
  };
}
