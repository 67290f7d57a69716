// The wizard's rules that do not touch the page: project naming, arguments, timing edits.

import projectLayout from "../../../pipeline/records/project_layout.json" with { type: "json" };

export const STAGES = [
  { stage: "transcribe", label: "Transcribing speech" },
  { stage: "slides", label: "Rendering slides & palette" },
  { stage: "sync", label: "AI slide sync" },
  { stage: "composition", label: "Building composition" },
  { stage: "cut_segments", label: "Cutting presenter clips" },
  { stage: "render_base", label: "Rendering video" },
  { stage: "composite", label: "Compositing & audio" },
  { stage: "verify", label: "Verifying sync" },
];

export const RERENDER_FIRST_STAGE = 3;

export const LANGUAGES = [
  { value: "en", label: "English" },
  { value: "ms", label: "Bahasa Melayu" },
  { value: "id", label: "Bahasa Indonesia" },
  { value: "zh", label: "中文" },
  { value: "ar", label: "العربية" },
  { value: "auto", label: "Auto-detect" },
];

export const QUALITIES = [
  { value: "large-v3", label: "Best (needs a decent GPU or patience)" },
  { value: "medium", label: "Balanced" },
  { value: "small", label: "Fast (lower accuracy)" },
];

export const VIDEO_FILTER = { name: "Video", extensions: ["mp4", "mov", "mkv", "webm"] };
export const PDF_FILTER = { name: "PDF", extensions: ["pdf"] };

// Position of a stage name in STAGES, or -1.
export function stageIndex(stage) {
  return STAGES.findIndex((s) => s.stage === stage);
}

// The file name without its last extension ("week.3.final.mp4" -> "week.3.final",
// ".mp4" -> "", "notes." -> "notes.").
export function videoStem(path) {
  const parts = path.split(/[\\/]/);
  const name = parts[parts.length - 1];
  return name.replace(/\.[^.]+$/, "");
}

// The project folder of a new run: projects folder, separator, stem, "-", time in base 36.
export function projectFolder(projectsDir, videoPath, nowMs, sep) {
  return projectsDir + sep + videoStem(videoPath) + "-" + nowMs.toString(36);
}

// PipelineArgs in their key order; empty labels are left out, texts are sent as typed.
/** @returns {import("../backend.js").PipelineArgs} */
export function buildPipelineArgs(form, projectDir, gatewayUrl, accessToken) {
  const args = {
    video: form.video,
    pdf: form.pdf,
    project_dir: projectDir,
    language: form.language,
    whisper_model: form.quality,
    gateway_url: gatewayUrl,
    access_token: accessToken,
  };
  if (form.header !== "") args.header = form.header;
  if (form.presenter !== "") args.presenter = form.presenter;
  if (form.brand !== "") args.brand = form.brand;
  return args;
}

// A copy of the mapping in which every non-title slide with this index starts at `start`.
// `start` is the field's value: a number, or null when the field holds none.
/** @param {import("../backend.js").Mapping} mapping @returns {import("../backend.js").Mapping} */
export function withSlideStart(mapping, index, start) {
  if (start === null || Number.isNaN(start)) return mapping;
  return {
    ...mapping,
    slides: mapping.slides.map((s) =>
      s.index === index && s.role !== "title" ? { ...s, start } : s,
    ),
  };
}

// The number a number field delivers: its text read as a decimal, or null.
export function fieldNumber(text) {
  if (typeof text !== "string" || text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

// Why a start field's text cannot be applied, or null when it reads as a number. `bad`: the
// field holds text that is not a number (a number field then delivers no value at all).
export function startProblem({ text, bad }) {
  if (bad) return "Not a number";
  if (fieldNumber(text) === null) return "Type the start in seconds";
  return null;
}

// The slide image of a mapping entry inside the project: the project layout's slides folder
// (work/slides), then the png's file name.
export function slideImagePath(projectDir, png, sep) {
  const folder = [];
  for (let id = "slides_folder"; id !== null; ) {
    const entry = projectLayout.entries.find((e) => e.id === id);
    folder.unshift(entry.name);
    id = entry.in;
  }
  const name = png.slice(png.lastIndexOf("/") + 1);
  return [projectDir, ...folder, name].join(sep);
}

// The checks of a verification report in the order the back end writes them (every member but
// the verdict `pass`), without those that did not run (null).
export function reportChecks(verify) {
  return Object.entries(verify)
    .filter(([key, check]) => key !== "pass" && check != null)
    .map(([, check]) => check);
}

// Whole seconds as "MM:SS"; minutes are not wrapped into hours.
export function formatElapsed(ms) {
  const total = Math.max(0, Math.floor(ms / 1000));
  const pad = (n) => String(n).padStart(2, "0");
  return pad(Math.floor(total / 60)) + ":" + pad(total % 60);
}
