// The tag model, its saving, and (to come) the tag dialogs, rules and AI tagging.
export * from "./debounce";
export * from "./tagModel";
export * from "./tagStatePersistence";
