// The cover of a file as an object URL, released when the file changes; null without a picture,
// on a failed call or without a file.
import { useEffect, useState } from "react";
import { getCoverArt } from "../foundation/commands";

export function useCoverArt(file: string | null): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    setUrl(null);
    if (!file) return;
    let live = true;
    let made: string | null = null;
    getCoverArt(file)
      .then((cover) => {
        if (!live || !cover) return;
        made = URL.createObjectURL(new Blob([new Uint8Array(cover.data)], { type: cover.mime }));
        setUrl(made);
      })
      .catch(() => {});
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [file]);
  return url;
}
