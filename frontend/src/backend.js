import { invoke, subscribe } from "./bridge.js";

// The shapes of the back end's arguments, answers and event payloads, as the page uses them.

/**
 * The argument `args` of `run_pipeline` and `rerender`; the keys in this order, the three labels
 * left out when empty.
 * @typedef {object} PipelineArgs
 * @property {string} video
 * @property {string} pdf
 * @property {string} project_dir
 * @property {string} language
 * @property {string} whisper_model
 * @property {string} [gateway_url]
 * @property {string} [access_token]
 * @property {string} [header]
 * @property {string} [presenter]
 * @property {string} [brand]
 */

/**
 * One check of the verification.
 * @typedef {object} VerifyCheck
 * @property {boolean} pass
 * @property {string} detail
 */

/**
 * The verification's verdict: its checks, in the order the review screen lists them, then
 * `pass`; `side_ssim` is null when that check did not run.
 * @typedef {object} VerifyReport
 * @property {VerifyCheck} audio
 * @property {VerifyCheck} side_presence
 * @property {VerifyCheck | null} side_ssim
 * @property {boolean} pass
 */

/**
 * The answer of `run_pipeline` and `rerender`.
 * @typedef {object} PipelineResult
 * @property {string} final_mp4
 * @property {VerifyReport} verify
 * @property {string} mapping_json
 */

/**
 * One slide of a mapping: `index` counts from 1; `role` is "title" or absent; `start` is in
 * seconds into the recording, or null.
 * @typedef {object} SlideEntry
 * @property {number} index
 * @property {string} png
 * @property {string | null} [role]
 * @property {number | null} [start]
 */

/**
 * A project's slide timing as `read_mapping` answers it and `write_mapping` takes it back
 * (unchecked: keys the page does not know are kept as they are).
 * @typedef {object} Mapping
 * @property {number} intro_seconds
 * @property {number} opener_end
 * @property {number} outro_start
 * @property {number} video_duration
 * @property {SlideEntry[]} slides
 * @property {Object<string, string>} [text]
 */

/**
 * One runtime component in the answer of `runtime_status`.
 * @typedef {object} ComponentStatus
 * @property {string} component
 * @property {boolean} installed
 * @property {string} detail
 */

/**
 * The payload of "pipeline://progress": a stage's name ("transcribe" … "done") and a message.
 * @typedef {object} ProgressEvent
 * @property {string} stage
 * @property {string} message
 */

/**
 * The payload of "runtime://progress".
 * @typedef {object} RuntimeProgress
 * @property {string} component
 * @property {string} message
 */

// Each member calls its command and resolves with its answer, or rejects with its error text.
export const backendApi = {
  /** @returns {Promise<ComponentStatus[]>} */
  runtimeStatus: () => invoke("runtime_status"),
  /** @returns {Promise<null>} */
  installRuntime: () => invoke("install_runtime"),
  /** @param {PipelineArgs} args @returns {Promise<PipelineResult>} */
  runPipeline: (args) => invoke("run_pipeline", { args }),
  /** @param {PipelineArgs} args @returns {Promise<PipelineResult>} */
  rerender: (args) => invoke("rerender", { args }),
  /** @param {string} projectDir @returns {Promise<Mapping>} */
  readMapping: (projectDir) => invoke("read_mapping", { projectDir }),
  /** @param {string} projectDir @param {Mapping} mapping @returns {Promise<null>} */
  writeMapping: (projectDir, mapping) => invoke("write_mapping", { projectDir, mapping }),
  /** @returns {Promise<string>} */
  defaultProjectsDir: () => invoke("default_projects_dir"),
};

// Each returns the function that ends the subscription.

/** @param {(event: ProgressEvent) => void} handler @returns {() => void} */
export function onPipelineProgress(handler) {
  return subscribe("pipeline://progress", handler);
}

/** @param {(event: RuntimeProgress) => void} handler @returns {() => void} */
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
