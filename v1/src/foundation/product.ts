// The product's name and version, taken at build time from the native build's generated header.
export const PRODUCT_NAME: string = __PRODUCT_NAME__;
export const PRODUCT_VERSION: string = __PRODUCT_VERSION__;
