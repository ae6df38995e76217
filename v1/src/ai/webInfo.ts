// A short text about a song for the AI service: the Discogs summary when there is one, else a
// sentence made from the title and artist.

export type DiscogsSearch = (title: string, artist: string | null) => Promise<string | null | undefined>;

export function basicSongDescription(title: string, artist?: string | null): string {
  return artist ? `这是${artist}演唱的歌曲《${title}》。` : `这是一首名为《${title}》的歌曲。`;
}

/** Nothing without a title; a failed or empty search gives the basic description. */
export async function fetchWebInfo(
  search: DiscogsSearch,
  title: string | null | undefined,
  artist?: string | null,
): Promise<string | null> {
  if (!title) return null;
  try {
    const text = await search(title, artist || null);
    if (typeof text === "string" && text !== "") {
      console.log("✓ Discogs搜索成功: " + title);
      return text;
    }
  } catch (e) {
    console.warn("Discogs搜索失败，使用基本信息:", e);
  }
  return basicSongDescription(title, artist);
}
