// The shell's tag dialogs: which one is open, the track ids the batch tag dialog works on, and
// the dialogs themselves, wired to the library's document and list.
import { useCallback, useMemo, useState } from "react";
import type { TrackV2 } from "../foundation/records";
import { AutoTagRulesDialog } from "../tags/AutoTagRulesDialog";
import { BatchTagDialog } from "../tags/BatchTagDialog";
import { TagManagerDialog } from "../tags/TagManagerDialog";
import type { TagStateDocument } from "../tags/tagModel";

type Open = { kind: "none" } | { kind: "manager" } | { kind: "rules" } | { kind: "batch"; trackIds: string[] };

export interface TagDialogOpeners {
  onOpenManageTags: () => void;
  onOpenAutoTagRules: () => void;
  onOpenBatchTagger: (selectedInView: string[]) => void;
}

export function useTagDialogs() {
  const [open, setOpen] = useState<Open>({ kind: "none" });
  const close = useCallback(() => setOpen({ kind: "none" }), []);
  const openers = useMemo<TagDialogOpeners>(
    () => ({
      onOpenManageTags: () => setOpen({ kind: "manager" }),
      onOpenAutoTagRules: () => setOpen({ kind: "rules" }),
      onOpenBatchTagger: (trackIds) => setOpen({ kind: "batch", trackIds: [...trackIds] }),
    }),
    [],
  );
  return { open, close, openers };
}

export interface TagDialogsProps {
  open: Open;
  close: () => void;
  state: TagStateDocument;
  setState: (update: TagStateDocument | ((prev: TagStateDocument) => TagStateDocument)) => void;
  allTracks: readonly TrackV2[];
  /** Marks the tracks as changed by the user now. */
  onTracksTouched: (trackIds: readonly string[]) => void;
  onClearSelection: () => void;
  /** Shows a toast line for 3 s. */
  onToast: (text: string) => void;
}

export function TagDialogs(p: TagDialogsProps) {
  const { open, close, state, setState, allTracks, onTracksTouched, onClearSelection } = p;
  return (
    <>
      <AutoTagRulesDialog
        open={open.kind === "rules"}
        onClose={close}
        state={state}
        setState={setState}
        tracks={allTracks}
        onToast={p.onToast}
      />
      <TagManagerDialog open={open.kind === "manager"} state={state} setState={setState} onClose={close} />
      <BatchTagDialog
        open={open.kind === "batch"}
        state={state}
        setState={setState}
        tracks={allTracks}
        selectedTrackIds={open.kind === "batch" ? open.trackIds : NO_IDS}
        onTagsChanged={onTracksTouched}
        onClose={() => {
          close();
          onClearSelection();
        }}
      />
    </>
  );
}

const NO_IDS: readonly string[] = [];
