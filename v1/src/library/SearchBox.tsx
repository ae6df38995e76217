// The track list's search box: the search type, the text field, the search and clear buttons.
//
// The field is the user's. Its texts reach the shell through `onSearchValueChange`, which applies
// them as `searchValue` some time later (150 ms after the last one); by then the user may have
// typed on, so an applied text that the box sent itself never replaces the field. Only a
// `searchValue` that the box did not send (the search changed elsewhere) is taken into the field.
// Nothing is sent or taken over while an input-method composition is under way.
import { useEffect, useRef, useState } from "react";
import { Search, X } from "lucide-react";
import { OptionSelect } from "../foundation/OptionSelect";
import { useTheme } from "../foundation/ThemeProvider";
import { FIELD_SEARCH_OPTIONS } from "./searchFieldOptions";
import type { SearchType } from "./searchText";

const SEARCH_TYPE_OPTIONS: readonly (readonly [SearchType, string])[] = [...FIELD_SEARCH_OPTIONS, ["lyric", "歌词"]];

export interface SearchBoxProps {
  searchValue: string;
  searchType: SearchType;
  onSearchValueChange: (text: string) => void;
  onSearchTypeChange: (type: SearchType) => void;
}

export function SearchBox(p: SearchBoxProps) {
  const { config } = useTheme();
  const [field, setField] = useState(p.searchValue);
  const composing = useRef(false);
  // The texts sent since the last one the shell applied, oldest first.
  const sent = useRef<string[]>([]);

  const send = (text: string) => {
    // A text equal to the applied one changes nothing when applied, and it supersedes the
    // texts still pending, so it is the only one left to come back.
    if (text === p.searchValue) sent.current = [text];
    else sent.current.push(text);
    p.onSearchValueChange(text);
  };

  useEffect(() => {
    const own = sent.current.lastIndexOf(p.searchValue);
    if (own >= 0) {
      // One of the box's own texts: the shell applies only the last of a run, so the ones
      // before it are done with; the field stays as typed.
      sent.current.splice(0, own + 1);
      return;
    }
    sent.current = [];
    if (!composing.current) setField(p.searchValue);
  }, [p.searchValue]);

  return (
    <div
      className="flex items-center gap-1 rounded-xl border px-1"
      style={{ borderColor: config.inputBorder, backgroundColor: config.inputBg }}
    >
      <OptionSelect
        title="选择搜索类型"
        aria-label="选择搜索类型"
        className="h-8 bg-transparent text-xs outline-none"
        style={{ color: config.text }}
        options={SEARCH_TYPE_OPTIONS}
        value={p.searchType}
        onChange={p.onSearchTypeChange}
      />
      <input
        type="text"
        placeholder="搜索..."
        aria-label="搜索"
        className="h-8 w-36 bg-transparent text-sm outline-none"
        style={{ color: config.text }}
        value={field}
        onChange={(e) => {
          setField(e.target.value);
          if (!composing.current) send(e.target.value);
        }}
        onCompositionStart={() => {
          composing.current = true;
        }}
        onCompositionEnd={(e) => {
          composing.current = false;
          const text = (e.target as HTMLInputElement).value;
          setField(text);
          send(text);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !composing.current) send(field);
        }}
      />
      <button type="button" title="搜索" className="rounded p-1 hover:bg-(--tl-hover)" onClick={() => send(field)}>
        <Search size={14} aria-hidden="true" />
      </button>
      {field ? (
        <button
          type="button"
          title="清空"
          className="rounded p-1 hover:bg-(--tl-hover)"
          onClick={() => {
            setField("");
            send("");
          }}
        >
          <X size={14} aria-hidden="true" />
        </button>
      ) : null}
    </div>
  );
}
