// Progress messages read as a person reads them: the renderer's machine and bar lines and the
// cutting and compositing percentages become a bar, everything else stays a line; the time left
// follows the pace of the recent samples.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  readProgress,
  applyProgress,
  secondsLeft,
  framesText,
  percentText,
  leftText,
} from "../../../frontend/src/wizard/progress.js";
import { stageIndex } from "../../../frontend/src/wizard/wizard-logic.js";

const COMPOSITE = "Compositing presenter and restoring original audio…";

test("messages become bars or lines by stage and form", () => {
  const cases = [
    // The real renderer's machine line: frames counted, the percentage is the frames'.
    ["render_base", '@hf-progress {"code":"capture","done":86,"total":1728,"pct":28}',
      { kind: "bar", phase: "capture", label: "Capturing frames", done: 86, total: 1728, percent: (100 * 86) / 1728 }],
    // The stand-in's, without pct.
    ["render_base", '@hf-progress {"code":"capture","done":0,"total":240}',
      { kind: "bar", phase: "capture", label: "Capturing frames", done: 0, total: 240, percent: 0 }],
    // Phases that count seconds or browsers show the renderer's percentage and no count.
    ["render_base", '@hf-progress {"code":"assemble","done":12,"total":80,"pct":91}',
      { kind: "bar", phase: "assemble", label: "Assembling the video", done: null, total: null, percent: 91 }],
    ["render_base", '@hf-progress {"code":"start_browsers","done":1,"total":2,"pct":0}',
      { kind: "bar", phase: "start_browsers", label: "Starting the renderer", done: null, total: null, percent: 0 }],
    ["render_base", '@hf-progress {"code":"process_audio"}',
      { kind: "bar", phase: "process_audio", label: "Processing audio", done: null, total: null, percent: null }],
    ["render_base", '@hf-progress {"code":"something_new","pct":40}',
      { kind: "bar", phase: "something_new", label: "Rendering", done: null, total: null, percent: 40 }],
    // A machine line that cannot be read is shown neither as a bar nor as text.
    ["render_base", '@hf-progress {"code":"capture","done":86,"tot', { kind: "none" }],
    // Bar lines, redrawn or not, with or without the block characters.
    ["render_base", "\u2588\u2588\u2588\u2591\u2591  61%  Streaming frame 1612/2472 (2 workers)",
      { kind: "bar", phase: null, label: null, done: 1612, total: 2472, percent: (100 * 1612) / 2472 }],
    ["render_base", "61%  Streaming frame 1612/2472 (1 worker)",
      { kind: "bar", phase: null, label: null, done: 1612, total: 2472, percent: (100 * 1612) / 2472 }],
    ["render_base", "\u2588\u2591  99%  Assembling final video",
      { kind: "bar", phase: null, label: null, done: null, total: null, percent: 99 }],
    // Lines of words stay lines.
    ["render_base", "[INFO] Composition main: 1920x1080, 72s, 1728 frames at 24 fps",
      { kind: "line", text: "[INFO] Composition main: 1920x1080, 72s, 1728 frames at 24 fps" }],
    ["render_base", "Rendering video…", { kind: "line", text: "Rendering video…" }],
    // The cutting and compositing stages: the text before the percentage is the label.
    ["composite", `${COMPOSITE} 43%`, { kind: "bar", phase: COMPOSITE, label: COMPOSITE, done: null, total: null, percent: 43 }],
    ["cut_segments", "Cutting presenter segments… 100%",
      { kind: "bar", phase: "Cutting presenter segments…", label: "Cutting presenter segments…", done: null, total: null, percent: 100 }],
    ["composite", COMPOSITE, { kind: "line", text: COMPOSITE }],
    ["composite", `${COMPOSITE} 143%`, { kind: "line", text: `${COMPOSITE} 143%` }],
    // Percentages are read only where the stage sends them.
    ["transcribe", "Processing audio 45%", { kind: "line", text: "Processing audio 45%" }],
    ["transcribe", '@hf-progress {"code":"capture","done":1,"total":2}', { kind: "line", text: '@hf-progress {"code":"capture","done":1,"total":2}' }],
  ];
  for (const [stage, message, reading] of cases) assert.deepEqual(readProgress(stage, message), reading, message);
});

// Feeds events at the given times (ms) into a fresh running screen.
function feed(events, start = { stage: 0, message: "", bar: null }) {
  let view = start;
  for (const [at, stage, message] of events) view = applyProgress(view, { stage, message }, stageIndex, at);
  return view;
}
const report = (done, total, pct) => [
  `\u2588\u2591  ${pct}%  Streaming frame ${done}/${total} (2 workers)`,
  `@hf-progress {"code":"capture","done":${done},"total":${total},"pct":${pct}}`,
];

test("the render's bar goes on through bar, machine and trace lines; its time left follows the frames", () => {
  const events = [[0, "render_base", "Rendering video…"]];
  // 4 frames a second, reported every 250 ms, from 100 of 1,000 frames on.
  for (let i = 0; i <= 60; i++) {
    const done = 100 + i;
    for (const line of report(done, 1000, Math.round(25 + (55 * done) / 1000))) events.push([1000 + i * 250, "render_base", line]);
    if (i === 30) events.push([1000 + i * 250, "render_base", "[INFO] worker 1 ready"]);
  }
  const view = feed(events);
  assert.equal(view.stage, 5);
  assert.equal(view.message, "[INFO] worker 1 ready");
  assert.equal(view.bar.label, "Capturing frames");
  assert.equal(framesText(view.bar), "Frame 160 of 1,000");
  assert.equal(percentText(view.bar), "16%");
  // 840 frames at 4 a second.
  assert.ok(Math.abs(secondsLeft(view.bar) - 210) < 1, String(secondsLeft(view.bar)));
  assert.equal(leftText(secondsLeft(view.bar)), "about 4 min left");
});

test("the time left waits for ten seconds of progress and follows the recent pace", () => {
  const slow = [];
  for (let t = 0; t <= 9000; t += 1000) slow.push([t, "composite", `${COMPOSITE} ${t / 1000}%`]);
  assert.equal(secondsLeft(feed(slow).bar), null);
  // A stall gives no estimate either.
  const stalled = [0, 5000, 12000].map((t) => [t, "composite", `${COMPOSITE} 40%`]);
  assert.equal(secondsLeft(feed(stalled).bar), null);
  // 1% a second for three minutes, then 2% a second: after two minutes at the new pace only
  // the new pace counts.
  const changing = [];
  let p = 0;
  for (let t = 0; t <= 300000; t += 1000) {
    p += t <= 180000 ? 0.1 : 0.2;
    changing.push([t, "composite", `${COMPOSITE} ${Math.floor(p)}%`]);
  }
  const bar = feed(changing).bar;
  assert.equal(percentText(bar), "42%");
  assert.ok(Math.abs(secondsLeft(bar) - 290) < 15, String(secondsLeft(bar)));
});

test("a bar belongs to its stage and phase: a new stage or phase starts afresh", () => {
  const render = feed([
    [0, "render_base", report(500, 1000, 52)[1]],
    [20000, "render_base", report(900, 1000, 74)[1]],
  ]);
  assert.notEqual(secondsLeft(render.bar), null);
  // The next phase of the render: its own bar and estimate.
  const assembling = feed([[21000, "render_base", '@hf-progress {"code":"assemble","done":1,"total":70,"pct":90}']], render);
  assert.equal(assembling.bar.label, "Assembling the video");
  assert.equal(framesText(assembling.bar), null);
  assert.equal(secondsLeft(assembling.bar), null);
  // The next stage drops the render's bar until its own percentages come.
  const composite = feed([[22000, "composite", COMPOSITE]], render);
  assert.equal(composite.stage, 6);
  assert.equal(composite.bar, null);
  assert.equal(composite.message, COMPOSITE);
  const later = feed([[23000, "composite", `${COMPOSITE} 5%`]], composite);
  assert.equal(later.bar.label, COMPOSITE);
  assert.equal(later.message, COMPOSITE);
  // An unreadable machine line changes nothing.
  assert.deepEqual(feed([[24000, "render_base", "@hf-progress {"]], render), render);
});

test("time left in words", () => {
  const cases = [
    [null, null],
    [Infinity, null],
    [12, "less than a minute left"],
    [59.9, "less than a minute left"],
    [60, "about 1 min left"],
    [200, "about 3 min left"],
    [3569, "about 59 min left"],
    [3600, "about 1 h left"],
    [4830, "about 1 h 21 min left"],
    [7200 + 29 * 60 + 40, "about 2 h 30 min left"],
  ];
  for (const [seconds, text] of cases) assert.equal(leftText(seconds), text, String(seconds));
});
