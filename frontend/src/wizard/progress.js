// Progress messages as a person reads them: the renderer's bar and machine lines, and the
// "{text} {N}%" messages of the cutting and compositing stages, become a bar with a label, a
// percentage, frames done of total and the time left; every other message is a line of text.

// The renderer's phases, by the `code` of its machine lines; `frames` when done/total count
// frames (the other phases count seconds or browsers, which are not shown).
const RENDER_PHASES = {
  compile: { label: "Preparing the composition" },
  start_browsers: { label: "Starting the renderer" },
  extract_video: { label: "Reading the video clips", frames: true },
  capture: { label: "Capturing frames", frames: true },
  encode: { label: "Encoding frames", frames: true },
  process_audio: { label: "Processing audio" },
  assemble: { label: "Assembling the video" },
};
const RENDER_LABEL = "Rendering";
const MACHINE_LINE = /^@hf-progress\s+(.*)$/;
// "  ███░░  61%  Streaming frame 1612/2472 (2 workers)": optional bar characters, a percentage,
// the renderer's words.
const BAR_LINE = /^[\u2580-\u259f#=\-\s]*(\d{1,3}(?:\.\d+)?)%\s+(.*)$/;
const BAR_FRAMES = /frame (\d+)\/(\d+)/i;
// "{text} {N}%": the stage's message followed by a whole percentage.
const STAGE_PERCENT = /^(.*\S)\s+(\d{1,3})%$/;
const PERCENT_STAGES = ["cut_segments", "composite"];

// Samples older than this are left out of the estimate, so that it follows the current speed.
const ESTIMATE_WINDOW_MS = 120000;
// The time left is shown once progress has been seen over this long.
const ESTIMATE_MIN_SPAN_MS = 10000;

const clampPercent = (p) => Math.max(0, Math.min(100, p));

function fromMachineLine(json) {
  let data;
  try {
    data = JSON.parse(json);
  } catch {
    return { kind: "none" };
  }
  if (!data || typeof data !== "object") return { kind: "none" };
  const phase = RENDER_PHASES[data.code];
  const counted = Number.isFinite(data.done) && Number.isFinite(data.total) && data.total > 0;
  const frames = Boolean(phase?.frames) && counted;
  let percent = null;
  if (frames) percent = (100 * data.done) / data.total;
  else if (Number.isFinite(data.pct)) percent = data.pct;
  else if (counted) percent = (100 * data.done) / data.total;
  return {
    kind: "bar",
    phase: typeof data.code === "string" ? data.code : "",
    label: phase?.label ?? RENDER_LABEL,
    percent: percent === null ? null : clampPercent(percent),
    done: frames ? data.done : null,
    total: frames ? data.total : null,
  };
}

function fromBarLine(percentText, words) {
  const frames = words.match(BAR_FRAMES);
  const done = frames ? Number(frames[1]) : null;
  const total = frames ? Number(frames[2]) : null;
  const counted = frames && total > 0;
  return {
    kind: "bar",
    // The phase is the machine line's to name; a bar line keeps the one shown.
    phase: null,
    label: null,
    percent: clampPercent(counted ? (100 * done) / total : Number(percentText)),
    done: counted ? done : null,
    total: counted ? total : null,
  };
}

// What one progress message shows: `{kind: "bar", phase, label, percent, done, total}` (a
// null phase or label keeps the bar's own, a null percent its last one), `{kind: "line", text}`,
// or `{kind: "none"}` for a machine line that cannot be read (shown neither way).
export function readProgress(stage, message) {
  if (stage === "render_base") {
    const machine = message.match(MACHINE_LINE);
    if (machine) return fromMachineLine(machine[1]);
    const bar = message.match(BAR_LINE);
    if (bar) return fromBarLine(bar[1], bar[2]);
  }
  if (PERCENT_STAGES.includes(stage)) {
    const m = message.match(STAGE_PERCENT);
    if (m && Number(m[2]) <= 100) {
      return { kind: "bar", phase: m[1], label: m[1], percent: Number(m[2]), done: null, total: null };
    }
  }
  return { kind: "line", text: message };
}

// The fraction done that the time left is estimated from: frames when they are counted (finer
// than the percentage), else the percentage.
const fractionOf = (bar) => (bar.total ? bar.done / bar.total : bar.percent / 100);

// The bar after a reading of `stage` at time `now` (ms): the same bar goes on while the stage
// and its phase stay, a new one starts otherwise. Keeps the samples of the estimate.
export function advanceBar(bar, stage, reading, now) {
  const phase = reading.phase ?? bar?.phase ?? "";
  const same = bar && bar.stage === stage && bar.phase === phase;
  const percent = reading.percent ?? (same ? bar.percent : null) ?? 0;
  const next = {
    stage,
    phase,
    label: reading.label ?? (same ? bar.label : null) ?? RENDER_LABEL,
    percent,
    done: reading.done,
    total: reading.total,
    samples: same ? bar.samples : [],
  };
  const fraction = fractionOf(next);
  const last = next.samples[next.samples.length - 1];
  if (!last || last[1] !== fraction) {
    next.samples = [...next.samples.filter(([t]) => now - t <= ESTIMATE_WINDOW_MS), [now, fraction]];
  }
  return next;
}

// Seconds left at the pace of the bar's samples, or null while that cannot be told.
export function secondsLeft(bar) {
  const samples = bar?.samples ?? [];
  if (samples.length < 2) return null;
  const [t0, f0] = samples[0];
  const [t1, f1] = samples[samples.length - 1];
  if (t1 - t0 < ESTIMATE_MIN_SPAN_MS || f1 <= f0) return null;
  return (((1 - f1) * (t1 - t0)) / (f1 - f0)) / 1000;
}

// The running screen's progress after one "pipeline://progress" event: the stage index (from
// `stageIndex`), the live line's message and the bar. A bar belongs to its stage.
export function applyProgress(view, event, stageIndex, now) {
  const i = stageIndex(event.stage);
  const stage = i >= 0 ? i : view.stage;
  const bar = view.bar && view.bar.stage === event.stage ? view.bar : null;
  const reading = readProgress(event.stage, event.message);
  if (reading.kind === "bar") return { stage, message: view.message, bar: advanceBar(bar, event.stage, reading, now) };
  if (reading.kind === "none") return { stage, message: view.message, bar };
  return { stage, message: reading.text, bar };
}

const count = new Intl.NumberFormat("en-US");

// "Frame 1,612 of 2,472", or null without counts.
export function framesText(bar) {
  if (!bar?.total) return null;
  return `Frame ${count.format(bar.done)} of ${count.format(bar.total)}`;
}

// "61%", whole per cent, rounded down so that 100% means finished.
export function percentText(bar) {
  return `${Math.floor(bar.percent)}%`;
}

// "about 4 min left", "about 1 h 20 min left", "less than a minute left"; null when unknown.
export function leftText(seconds) {
  if (seconds === null || !Number.isFinite(seconds)) return null;
  if (seconds < 60) return "less than a minute left";
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `about ${minutes} min left`;
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m === 0 ? `about ${h} h left` : `about ${h} h ${m} min left`;
}
