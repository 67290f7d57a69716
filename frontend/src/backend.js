import { invoke, subscribe } from "./bridge.js";

export const backendApi = {
  runtimeStatus: () => invoke("runtime_status"),
  installRuntime: () => invoke("install_runtime"),
  runPipeline: (args) => invoke("run_pipeline", { args }),
  rerender: (args) => invoke("rerender", { args }),
  readMapping: (projectDir) => invoke("read_mapping", { projectDir }),
  writeMapping: (projectDir, mapping) => invoke("write_mapping", { projectDir, mapping }),
  defaultProjectsDir: () => invoke("default_projects_dir"),
};

// Each returns the function that ends the subscription.
export function onPipelineProgress(handler) {
  return subscribe("pipeline://progress", handler);
}

export function onRuntimeProgress(handler) {
  return subscribe("runtime://progress", handler);
}

export const COMPONENT_LABELS = {
  ffmpeg: "Video engine (ffmpeg)",
  whisper: "Speech recognition (Whisper)",
  node: "Render runtime (Node)",
  pdfium: "Slide reader (PDF engine)",
  hyperframes: "Video renderer (HyperFrames)",
};

// Texts of failures as the page shows them: a command's error text is shown unchanged.
export function errorText(e) {
  if (typeof e === "string") return e;
  if (e && typeof e.message === "string") return e.message;
  return String(e);
}
