// The library view and its pure parts: search, list pipeline, folder trees, lyrics.
export * from "./batchOps";
export * from "./dirTree";
export * from "./HighlightText";
export * from "./LibraryView";
export * from "./listIndex";
export * from "./listPipeline";
export * from "./lrc";
export * from "./lyricTexts";
export * from "./searchText";
export * from "./Sidebar";
export * from "./trackFormat";
export * from "./TrackListPanel";
export * from "./TrackRow";
export * from "./useLibraryPipeline";
export * from "./listTypes";
