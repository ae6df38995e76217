import { PRODUCT_VERSION } from "../foundation/product";

// Addresses of the product's web server that the page opens in the browser.
export const PRODUCT_SERVER = "https://www.vedided.com";
/** The product web page. */
export const PRODUCT_PAGE_URL = `${PRODUCT_SERVER}/apps/vedided/`;
/** The web server's root page. */
export const PRODUCT_HOME_URL = `${PRODUCT_SERVER}/`;
/** The page's version text, shown in the help footer. */
export const PAGE_VERSION = PRODUCT_VERSION;
