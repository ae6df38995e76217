// Addresses through which the page reads library files (audio, lyric files).

/** The native `music` scheme's address for a file; used when no media server is known. */
export function musicSchemeUrl(absPath: string): string {
  return "music://localhost/?path=" + encodeURIComponent(absPath);
}

/**
 * The media server's address for a file under `base`, or the `music` scheme's when there is no
 * base. The path is encoded as one URI component (UTF-8 percent-escapes).
 */
export function mediaFileUrl(base: string | null | undefined, absPath: string): string {
  if (!base) return musicSchemeUrl(absPath);
  const root = base.endsWith("/") ? base : base + "/";
  return root + "music?path=" + encodeURIComponent(absPath);
}
