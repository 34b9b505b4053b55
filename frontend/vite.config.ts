import { defineConfig, type Plugin } from "vite";

// The served document names its script and stylesheet before the meta elements and the title.
// Vite appends the built tags at the end of the head, so this moves them to its start.
function headOrder(): Plugin {
  return {
    name: "sorvane-head-order",
    enforce: "post",
    transformIndexHtml: {
      order: "post",
      handler(html) {
        const tags = /\s*<(script type="module"[^>]*><\/script|link rel="stylesheet"[^>]*)>/g;
        const moved = [...html.matchAll(tags)].map((m) => m[0].trim());
        if (moved.length === 0) return html;
        const rest = html.replace(tags, "");
        return rest.replace(/<head>/, () => "<head>\n    " + moved.join("\n    "));
      },
    },
  };
}

// The executable embeds exactly four files under fixed names, so the build writes one script,
// one stylesheet and the logo with those names and splits nothing.
export default defineConfig({
  plugins: [headOrder()],
  oxc: { jsx: { runtime: "automatic" } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        entryFileNames: "assets/index-DRw8gnVQ.js",
        chunkFileNames: "assets/index-DRw8gnVQ.js",
        assetFileNames: (info) =>
          (info.names ?? []).some((n) => n.endsWith(".css")) ? "assets/index-D-UNO3zq.css" : "assets/[name][extname]",
        inlineDynamicImports: true,
      },
    },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
