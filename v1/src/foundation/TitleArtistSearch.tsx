// The search row of the online look-ups: the title and the optional artist, Enter or the button
// searches. The button waits while a search runs and without a title.
import { Loader2, Search } from "lucide-react";
import type { KeyboardEvent } from "react";
import { Button } from "./Button";
import { TextInput } from "./TextInput";

export interface TitleArtistSearchProps {
  title: string;
  artist: string;
  onTitleChange: (title: string) => void;
  onArtistChange: (artist: string) => void;
  busy: boolean;
  onSearch: () => void;
}

export function TitleArtistSearch({
  title,
  artist,
  onTitleChange,
  onArtistChange,
  busy,
  onSearch,
}: TitleArtistSearchProps) {
  const onEnter = (e: KeyboardEvent) => {
    if (e.key === "Enter") onSearch();
  };
  return (
    <div className="flex items-end gap-2">
      <Field label="歌曲名" value={title} placeholder="歌曲名称..." onChange={onTitleChange} onEnter={onEnter} />
      <Field
        label="艺术家"
        value={artist}
        placeholder="艺术家（可选）..."
        onChange={onArtistChange}
        onEnter={onEnter}
      />
      <Button variant="primary" disabled={!title.trim() || busy} onClick={onSearch}>
        {busy ? <Loader2 size={14} className="animate-spin" /> : <Search size={14} />}
        {busy ? "搜索中..." : "搜索"}
      </Button>
    </div>
  );
}

function Field(p: {
  label: string;
  value: string;
  placeholder: string;
  onChange: (value: string) => void;
  onEnter: (e: KeyboardEvent) => void;
}) {
  return (
    <label className="flex flex-1 flex-col gap-1 text-sm">
      {p.label}
      <TextInput
        aria-label={p.label}
        value={p.value}
        placeholder={p.placeholder}
        onChange={(e) => p.onChange(e.target.value)}
        onKeyDown={p.onEnter}
      />
    </label>
  );
}
