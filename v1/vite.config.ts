import { execFileSync } from "node:child_process";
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

// One self-contained index.html (the logo inline), plus LOGO.png and README.md: the executable
// embeds the three and serves them from its own origin.
export default defineConfig({
  plugins: [react(), tailwindcss(), viteSingleFile(), logoPng()],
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
    testTimeout: 20_000,
  },
});
