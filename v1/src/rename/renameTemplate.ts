// Naming files after their tags: template fields, filling a template for a track, cleaning the
// result into a file stem, and sorting the library into the rename preview's categories.
import type { TrackV2 } from "../foundation/records";

export const RENAME_FIELDS = [
  ["title", "歌曲名"],
  ["artist", "艺术家"],
  ["album", "专辑"],
  ["year", "年份"],
  ["genre", "流派"],
  ["track_number", "音轨号"],
] as const;
export type RenameField = (typeof RENAME_FIELDS)[number][0];

export const RENAME_PRESETS: [string, string][] = [
  ["艺术家 - 歌曲名", "{artist} - {title}"],
  ["歌曲名 - 艺术家", "{title} - {artist}"],
  ["专辑 - 音轨号 - 歌曲名", "{album} - {track_number} - {title}"],
  ["[年份] 艺术家 - 歌曲名", "[{year}] {artist} - {title}"],
];

const PLACEHOLDER_ARTISTS = new Set([
  "various artists",
  "various artist",
  "群星",
  "va",
  "v.a.",
  "v/a",
  "unknown artist",
  "unknown",
  "未知艺术家",
  "未知",
  "未知歌手",
  "佚名",
  "匿名",
  "anonymous",
  "no artist",
  "无艺术家",
]);

const LABELS = new Map<string, string>(RENAME_FIELDS);
const FIELD = /\{(title|artist|album|year|genre|track_number)\}/g;

export interface MissingField {
  field: RenameField;
  reason: string;
}

export type RenameCategory = "matched" | "renamable" | "incomplete";

export interface RenamePreviewEntry {
  track: TrackV2;
  currentStem: string;
  newStem: string;
  extension: string;
  missingFields: MissingField[];
  category: RenameCategory;
}

/** The template's fields, each once, in the order of their first occurrence. */
export function templateFields(template: string): RenameField[] {
  const out: RenameField[] = [];
  for (const m of template.matchAll(FIELD)) {
    const f = m[1] as RenameField;
    if (!out.includes(f)) out.push(f);
  }
  return out;
}

type FieldSource = Pick<TrackV2, "title" | "artist" | "album" | "year" | "genre" | "trackNumber">;

export function fieldValue(track: FieldSource, field: RenameField): string {
  if (field === "track_number") {
    return track.trackNumber === undefined || track.trackNumber === null
      ? ""
      : String(track.trackNumber).padStart(2, "0");
  }
  return track[field] ?? "";
}

/** Replaces characters file systems refuse and tidies separators left by empty fields. */
export function sanitizeFileStem(text: string): string {
  let s = text.replace(/[/\\:*?"<>|]/g, "_");
  s = s.replace(/\s{2,}/g, " ");
  s = s.replace(/^[ \-_]+/, "").replace(/[ \-_]+$/, "");
  s = s.replace(/(^|\s)-\s+(?=$|\s)/g, "");
  s = s.replace(/\s+-\s*/g, " - ");
  s = s.replace(/^\s*-\s*/, "").replace(/\s*-\s*$/, "");
  return s.trim();
}

export function fillRenameTemplate(
  template: string,
  track: FieldSource,
): { newStem: string; missingFields: MissingField[] } {
  const missingFields: MissingField[] = [];
  let text = template;
  for (const field of templateFields(template)) {
    const value = fieldValue(track, field);
    if (value === "") missingFields.push({ field, reason: `${LABELS.get(field)}为空` });
    else if (field === "artist" && isPlaceholderArtist(value))
      missingFields.push({ field, reason: `艺术家为无效占位符"${value}"` });
    text = text.split(`{${field}}`).join(value);
  }
  return { newStem: sanitizeFileStem(text), missingFields };
}

export function isPlaceholderArtist(value: string): boolean {
  const key = value.trim().toLowerCase();
  return key === "" || PLACEHOLDER_ARTISTS.has(key);
}

/** Stem and extension, split at the last "." when it stands after the first character. */
export function splitFileName(name: string): { stem: string; extension: string } {
  const i = name.lastIndexOf(".");
  return i > 0 ? { stem: name.slice(0, i), extension: name.slice(i + 1) } : { stem: name, extension: "" };
}

/** The tracks that can be renamed: real files with a path. */
export function renamableTracks(tracks: readonly TrackV2[]): TrackV2[] {
  return tracks.filter((t) => !t.isVirtualTrack && !!t.absPath);
}

export function buildRenamePreview(tracks: readonly TrackV2[], template: string): RenamePreviewEntry[] {
  return renamableTracks(tracks).map((track) => {
    const { stem, extension } = splitFileName(track.name);
    const { newStem, missingFields } = fillRenameTemplate(template, track);
    const category: RenameCategory =
      newStem === stem ? "matched" : missingFields.length === 0 ? "renamable" : "incomplete";
    return { track, currentStem: stem, newStem, extension, missingFields, category };
  });
}

/** The track the configure step fills the template for as an example. */
export const SAMPLE_TRACK: FieldSource = {
  title: "示例歌曲",
  artist: "示例歌手",
  album: "示例专辑",
  year: "2003",
  genre: "流行",
  trackNumber: 1,
};
