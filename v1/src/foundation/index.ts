// The page foundation: the host bridge, command wrappers, media URLs, themes and primitives.
export * from "./host";
export * from "./commands";
export * from "./media";
export * from "./records";
export * from "./theme";
export * from "./tint";
export * from "./ThemeProvider";
export * from "./Button";
export * from "./TagChip";
export * from "./ColorPicker";
export * from "./TextInput";
export * from "./Modal";
export * from "./confirm";
export * from "./toast";
