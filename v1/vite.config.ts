import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { viteSingleFile } from "vite-plugin-singlefile";

const LOGO_SVG = fileURLToPath(new URL("./src/assets/logo.svg", import.meta.url));

/** Renders the logo's SVG source into the 512 x 512 RGBA `LOGO.png` beside the page. */
function logoPng(): Plugin {
  return {
    name: "vedided-logo-png",
    apply: "build",
    generateBundle() {
      let source: Buffer;
      try {
        source = execFileSync("rsvg-convert", ["-w", "512", "-h", "512", "-f", "png", LOGO_SVG]);
      } catch (e) {
        this.error(`rendering LOGO.png with rsvg-convert (librsvg2-bin) failed: ${String(e)}`);
      }
      this.emitFile({ type: "asset", fileName: "LOGO.png", source });
    },
  };
}

/**
 * The product's name and version: from the header that CMake generates (its path in
 * VEDIDED_PRODUCT_HEADER during the native build), else from the project's CMakeLists.txt.
 */
export function productIdentity(): { name: string; version: string } {
  const header = process.env.VEDIDED_PRODUCT_HEADER;
  if (header) {
    const text = readFileSync(header, "utf8");
    const name = /kName = "([^"]*)"/.exec(text)?.[1];
    const version = /kVersion = "([^"]*)"/.exec(text)?.[1];
    if (name && version) return { name, version };
    throw new Error(`${header} names no product name and version`);
  }
  const cmake = readFileSync(fileURLToPath(new URL("../CMakeLists.txt", import.meta.url)), "utf8");
  const version = /project\(\s*\w+\s+VERSION\s+([0-9.]+)/.exec(cmake)?.[1];
  const name = /set\(VEDIDED_PRODUCT_NAME\s+"([^"]*)"\)/.exec(cmake)?.[1];
  if (!name || !version) throw new Error("CMakeLists.txt names no product name and version");
  return { name, version };
}

const product = productIdentity();

// One self-contained index.html (the logo inline), plus LOGO.png and README.md: the executable
// embeds the three and serves them from its own origin.
export default defineConfig({
  plugins: [react(), tailwindcss(), viteSingleFile(), logoPng()],
  define: {
    __PRODUCT_NAME__: JSON.stringify(product.name),
    __PRODUCT_VERSION__: JSON.stringify(product.version),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 100_000_000,
    chunkSizeWarningLimit: 100_000,
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    setupFiles: ["src/testSetup.testutil.ts"],
    // Loading the modules and the test set-up anew for every file took three quarters of the
    // run (ten minutes on two loaded cores); the files of a worker share them instead, and the
    // set-up resets what a file could leave behind.
    isolate: false,
    // A test or a hook is ended only when stuck: above the limit of the waits in it
    // (src/testWaits.testutil.ts), so that a stuck wait fails naming what it waited for.
    testTimeout: 300_000,
    hookTimeout: 300_000,
  },
});
