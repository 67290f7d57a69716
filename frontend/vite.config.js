import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// One page, one style sheet, one script (no split chunks), referred to by absolute paths;
// the desktop shell embeds exactly these files.
export default defineConfig({
  plugins: [react()],
  base: "/",
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    assetsInlineLimit: 100000000,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: { inlineDynamicImports: true },
    },
  },
});
