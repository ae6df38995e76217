// The shell's edit flows on single tracks: the metadata save (with its id remap) and the delete
// to the recycle bin, with the track ids that the metadata editor and the delete confirmation hold.
import { useCallback, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { deleteTrackToTrash, openFileProperties, updateTrackMetadata } from "../foundation/commands";
import type { TrackV2 } from "../foundation/records";
import { remapPlayerIds, removeFromPlayer } from "../player/playerIds";
import { applySavedTrack } from "./trackMerges";
import type { PlayerIds } from "../player/playerState";
import { coverFailureNotice, coverNotWrittenText, REFUSAL_TOAST_MS, refusalNotice } from "./saveFailures";
import { changesNothing, metadataUpdateArgs } from "./metadataUpdate";

/** The values of the fields that the save writes into the file, and the file name. */
export interface EditedValues {
  title: string;
  artist: string;
  album: string;
  year: string;
  genre: string;
  trackNumber: number | null;
  fileName: string;
}

/** The artist facts, which live in the library cache only. */
export interface ArtistFacts {
  country: string;
  artistType: string;
  artistGender: string;
}

/** The metadata editor's edit record. */
export interface TrackMetadataEdit extends EditedValues, ArtistFacts {
  trackId: string;
  absPath: string;
  /** What the editor showed for the track before the user's changes: the save sends only what differs. */
  shown: EditedValues & ArtistFacts;
  /**
   * Why the new cover that the online lookup's apply tried to write with this edit is not in the
   * file (the download's or the write's failure); absent when none was tried or it was written.
   */
  coverFailure?: string;
}

export const FORMAT_FAILURE_TEXT = "No format could be determined from the provided file";
export const FORMAT_FAILURE_NOTICE =
  "Metadata write failed (format not detectable). Opening Windows file properties...";

/**
 * A save that failed: the edit as the user made it, kept for the editor to show again, and the
 * notice that says what happened to the file.
 */
export interface KeptEdit {
  edit: TrackMetadataEdit;
  notice: string;
}

export interface TrackEditDeps {
  setAllTracks: Dispatch<SetStateAction<TrackV2[]>>;
  setPlayer: Dispatch<SetStateAction<PlayerIds>>;
  showToast: (text: string, delayMs?: number) => void;
  /** The current library root, read when a delete is sent. */
  libraryRoot: () => string;
}

export interface TrackEdits {
  /** The track whose metadata editor is open, or null. */
  metaTargetId: string | null;
  /** The track whose delete confirmation is open, or null. */
  deleteTargetId: string | null;
  /** The last failed save of the track whose editor shows it again, or null. */
  keptEdit: KeptEdit | null;
  openMeta: (trackId: string) => void;
  closeMeta: () => void;
  openDelete: (trackId: string) => void;
  closeDelete: () => void;
  saveTrackMetadata: (edit: TrackMetadataEdit) => Promise<void>;
  deleteTrack: (trackId: string, absPath: string, deleteLyric: boolean) => Promise<void>;
}

export function useTrackEdits({ setAllTracks, setPlayer, showToast, libraryRoot }: TrackEditDeps): TrackEdits {
  const [metaTargetId, setMetaTargetId] = useState<string | null>(null);
  const [deleteTargetId, setDeleteTargetId] = useState<string | null>(null);
  const [keptEdit, setKeptEdit] = useState<KeptEdit | null>(null);
  const rootRef = useRef(libraryRoot);
  rootRef.current = libraryRoot;

  const saveTrackMetadata = useCallback(
    async (edit: TrackMetadataEdit) => {
      // A kept edit, shown again in the editor, which opens again on the user's values (unless
      // another track's editor is open by now; this one then shows them when it is opened).
      const keep = (notice: string) => {
        setKeptEdit({ edit, notice });
        setMetaTargetId((id) => id ?? edit.trackId);
      };
      if (edit.coverFailure !== undefined && changesNothing(edit)) {
        // The cover was the apply's only change, and it is not in the file: nothing was saved.
        const notice = coverFailureNotice(edit.coverFailure, edit.absPath);
        showToast(notice, REFUSAL_TOAST_MS);
        keep(notice);
        return;
      }
      let saved: TrackV2;
      try {
        saved = await updateTrackMetadata(metadataUpdateArgs(edit));
      } catch (e) {
        const message = typeof e === "string" ? e : e instanceof Error ? e.message : "更新失败";
        const refused = refusalNotice(message, edit.absPath);
        if (message.includes(FORMAT_FAILURE_TEXT)) {
          showToast(FORMAT_FAILURE_NOTICE, 6000);
          openFileProperties(edit.absPath).catch(() => {});
        } else if (refused !== null) {
          showToast(refused, REFUSAL_TOAST_MS);
        } else {
          showToast(message, 3000);
        }
        // The editor closed when the save was sent.
        keep(refused ?? `保存失败：${message}`);
        return;
      }
      setKeptEdit((kept) => (kept?.edit.trackId === edit.trackId ? null : kept));
      setAllTracks((list) => applySavedTrack(list, edit.trackId, saved, Date.now()));
      if (saved.id !== edit.trackId) {
        // The file was renamed: its id changed everywhere the page holds it.
        setPlayer((p) => remapPlayerIds(p, edit.trackId, saved.id));
        setMetaTargetId((id) => (id === edit.trackId ? saved.id : id));
      }
      if (edit.coverFailure === undefined) showToast("已更新元数据", 2000);
      else showToast(`已更新元数据；${coverNotWrittenText(edit.coverFailure)}`, REFUSAL_TOAST_MS);
    },
    [setAllTracks, setPlayer, showToast],
  );

  const deleteTrack = useCallback(
    async (trackId: string, absPath: string, deleteLyric: boolean) => {
      try {
        await deleteTrackToTrash({ absPath, deleteLyric, libraryRoot: rootRef.current() });
      } catch (e) {
        // A command's failure is a plain text; only a page-side exception has a message to show.
        showToast(e instanceof Error ? e.message : "删除失败", 3000);
        return;
      }
      setPlayer((p) => removeFromPlayer(p, trackId));
      setAllTracks((list) => list.filter((t) => t.id !== trackId));
      showToast("已删除到回收站", 2000);
    },
    [setAllTracks, setPlayer, showToast],
  );

  // Closing the editor of a kept edit lets it go: the user saved it again or gave it up.
  const metaRef = useRef(metaTargetId);
  metaRef.current = metaTargetId;
  const closeMeta = useCallback(() => {
    const id = metaRef.current;
    setKeptEdit((kept) => (kept?.edit.trackId === id ? null : kept));
    setMetaTargetId(null);
  }, []);

  return {
    metaTargetId,
    deleteTargetId,
    keptEdit: keptEdit?.edit.trackId === metaTargetId ? keptEdit : null,
    openMeta: setMetaTargetId,
    closeMeta,
    openDelete: setDeleteTargetId,
    closeDelete: useCallback(() => setDeleteTargetId(null), []),
    saveTrackMetadata,
    deleteTrack,
  };
}
