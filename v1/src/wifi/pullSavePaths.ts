// Where a pull saves the phone's files: "_from_mobile" under the library root, one flat folder.
// Phone files from different folders may share a name; each gets its own save path within a run
// (a counter before the extension), and a lyric file follows the name its song was given.
import { fileStem, isSongFile, lastComponent, lyricStem } from "./wifiFiles";
import type { WifiLibraryFile } from "../foundation/records";

export const FROM_MOBILE = "_from_mobile";

/** The pull folder: the root without trailing "/" or "\", then "/_from_mobile/". */
export function fromMobileFolder(libraryRoot: string): string {
  return libraryRoot.replace(/[/\\]+$/, "") + "/" + FROM_MOBILE + "/";
}

/** Splits a file name before its last "." (a leading dot starts no extension). */
function splitName(name: string): [string, string] {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
}

/** "a.mp3", then "a (2).mp3", "a (3).mp3", ... for the k-th use of a name. */
export function numberedName(name: string, k: number): string {
  if (k <= 1) return name;
  const [stem, ext] = splitName(name);
  return `${stem} (${k})${ext}`;
}

/** The name a phone path is saved under, or null for a name that names no file ("", ".", ".."). */
export function phoneFileName(relPath: string): string | null {
  const name = lastComponent(relPath);
  return name === "" || name === "." || name === ".." ? null : name;
}

/** The save path beside an existing song: its folder and its stem with ".lrc". */
export function lyricBesideSong(existingPath: string): string {
  const cut = existingPath.lastIndexOf("/");
  const folder = existingPath.slice(0, cut + 1);
  return folder + fileStem(existingPath.slice(cut + 1)) + ".lrc";
}

/** The save paths of one pull run. */
export class PullSavePaths {
  private readonly folder: string;
  private readonly taken = new Set<string>();
  /** Phone song stem -> the stem of the name its song was saved under. */
  private readonly songNames = new Map<string, string>();

  constructor(libraryRoot: string) {
    this.folder = fromMobileFolder(libraryRoot);
  }

  /** The save path of `file`, or null when its name names no file. */
  take(file: Pick<WifiLibraryFile, "relPath" | "kind">): string | null {
    const name = phoneFileName(file.relPath);
    if (name === null) return null;
    const song = isSongFile(file) ? null : this.songNames.get(lyricStem(file.relPath));
    const wanted = song !== undefined && song !== null ? song + splitName(name)[1] : name;
    let chosen = wanted;
    for (let k = 2; this.taken.has(chosen); k++) chosen = numberedName(wanted, k);
    this.taken.add(chosen);
    if (isSongFile(file)) this.songNames.set(fileStem(file.relPath), splitName(chosen)[0]);
    return this.folder + chosen;
  }

  /** Gives a name back when nothing was saved under it (the library already held the song). */
  release(file: Pick<WifiLibraryFile, "relPath" | "kind">, savePath: string): void {
    this.taken.delete(savePath.slice(this.folder.length));
    if (isSongFile(file)) this.songNames.delete(fileStem(file.relPath));
  }
}
