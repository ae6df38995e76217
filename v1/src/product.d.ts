// Replaced at build time with the product's name and version (see vite.config.ts).
declare const __PRODUCT_NAME__: string;
declare const __PRODUCT_VERSION__: string;
