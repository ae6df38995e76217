// The tag model and its debounced saving. Beside them, imported by path: the tag vocabulary edits,
// the tag manager, picker and batch tag dialogs, and the auto-tag rules with their run; AI tagging is in ../ai.
export * from "./debounce";
export * from "./tagModel";
export * from "./tagStatePersistence";
