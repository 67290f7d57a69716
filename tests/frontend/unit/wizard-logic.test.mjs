// The wizard's rules: project naming, the run's arguments, timing edits, the elapsed counter.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  STAGES,
  stageIndex,
  videoStem,
  projectFolder,
  buildPipelineArgs,
  withSlideStart,
  fieldNumber,
  startProblem,
  slideImagePath,
  reportChecks,
  formatElapsed,
} from "../../../frontend/src/wizard/wizard-logic.js";

test("video stem drops only the last extension", () => {
  const cases = [
    ["C:\\Users\\u\\week.3.final.mp4", "week.3.final"],
    ["/home/u/lecture.mp4", "lecture"],
    ["/home/u/.mp4", ""],
    ["/home/u/notes.", "notes."],
    ["/home/u/noext", "noext"],
    ["C:\\mixed/sep\\name.MOV", "name"],
    ["/home/u/Week 3 – Signals.mkv", "Week 3 – Signals"],
  ];
  for (const [path, stem] of cases) assert.equal(videoStem(path), stem, path);
});

test("project folder: projects folder, separator, stem, '-', time in base 36", () => {
  const midnight2025 = Date.UTC(2025, 0, 1);
  assert.equal(midnight2025.toString(36), "m5d4ruo0");
  assert.equal(projectFolder("/home/u/Documents/Vantorel", "/v/a.mp4", midnight2025, "/"),
    "/home/u/Documents/Vantorel/a-m5d4ruo0");
  assert.equal(projectFolder("C:\\Docs\\Vantorel", "C:\\v\\.mp4", midnight2025, "\\"),
    "C:\\Docs\\Vantorel\\-m5d4ruo0");
});

test("pipeline arguments: key order, labels left out only when empty, texts as typed", () => {
  const form = { video: "/v.mp4", pdf: "/d.pdf", language: "ms", quality: "small", header: "", presenter: "  ", brand: "Uni" };
  const args = buildPipelineArgs(form, "/p", "https://gw", "tok");
  assert.deepEqual(Object.keys(args), ["video", "pdf", "project_dir", "language", "whisper_model", "gateway_url", "access_token", "presenter", "brand"]);
  assert.equal(args.presenter, "  ");
  assert.equal(args.whisper_model, "small");
  const none = buildPipelineArgs({ ...form, presenter: "", brand: "" }, "/p", "", undefined);
  assert.equal("header" in none || "presenter" in none || "brand" in none, false);
});

test("editing a start changes only that non-title slide, as typed, unclamped", () => {
  const mapping = {
    intro_seconds: 2, opener_end: 5, outro_start: 50, video_duration: 60,
    text: { header: "H" },
    slides: [
      { index: 1, png: "work/slides/slide-001.png", role: "title", start: null },
      { index: 2, png: "work/slides/slide-002.png", role: "content", start: 6 },
      { index: 3, png: "work/slides/slide-003.png", start: null, extra: "kept" },
    ],
  };
  const cases = [
    { index: 3, text: "12.3456789", start: 12.3456789 },
    { index: 3, text: "75", start: 75 },
    { index: 3, text: "-4", start: -4 },
    { index: 2, text: "0", start: 0 },
  ];
  for (const c of cases) {
    const next = withSlideStart(mapping, c.index, fieldNumber(c.text));
    assert.notEqual(next, mapping);
    assert.equal(next.slides.find((s) => s.index === c.index).start, c.start, c.text);
    for (const s of next.slides.filter((s) => s.index !== c.index)) {
      assert.deepEqual(s, mapping.slides.find((m) => m.index === s.index));
    }
    assert.equal(next.text, mapping.text);
  }
  // An emptied or unreadable field leaves the start as it was.
  for (const text of ["", "  ", "abc"]) assert.equal(withSlideStart(mapping, 2, fieldNumber(text)), mapping);
  // A title slide never changes, even when asked by its index.
  assert.equal(withSlideStart(mapping, 1, 3).slides[0].start, null);
  assert.equal(mapping.slides[2].start, null); // the original is untouched
});

test("a start field is applied only when its text reads as a number", () => {
  const cases = [
    [{ text: "12.5", bad: false }, null],
    [{ text: "-3", bad: false }, null],
    [{ text: "1e1", bad: false }, null],
    // What a number field holds as "1e" or "-": no value, and bad input.
    [{ text: "", bad: true }, "Not a number"],
    [{ text: "", bad: false }, "Type the start in seconds"],
    [{ text: "  ", bad: false }, "Type the start in seconds"],
  ];
  for (const [field, problem] of cases) assert.equal(startProblem(field), problem, JSON.stringify(field));
});

test("slide image path: project folder, work, slides, the png's file name", () => {
  assert.equal(slideImagePath("/p/x-1", "work/slides/slide-002.png", "/"), "/p/x-1/work/slides/slide-002.png");
  assert.equal(slideImagePath("C:\\p", "slide-002.png", "\\"), "C:\\p\\work\\slides\\slide-002.png");
  assert.equal(slideImagePath("/p", "elsewhere/deep/slide-10.png", "/"), "/p/work/slides/slide-10.png");
});

test("report checks: every check in the answer's order, not the verdict, not one that did not run", () => {
  const check = (detail) => ({ pass: true, detail });
  const cases = [
    [
      '{"audio":{"pass":true,"detail":"a"},"side_presence":{"pass":false,"detail":"p"},"side_ssim":null,"pass":false}',
      ["a", "p"],
    ],
    [
      '{"audio":{"pass":true,"detail":"a"},"side_presence":{"pass":true,"detail":"p"},"side_ssim":{"pass":true,"detail":"s"},"pass":true}',
      ["a", "p", "s"],
    ],
  ];
  for (const [answer, details] of cases) {
    assert.deepEqual(reportChecks(JSON.parse(answer)).map((c) => c.detail), details, answer);
  }
  // A check the back end adds is listed where the answer puts it.
  const added = { audio: check("a"), duration: check("d"), side_presence: check("p"), side_ssim: null, pass: true };
  assert.deepEqual(reportChecks(added).map((c) => c.detail), ["a", "d", "p"]);
});

test("elapsed counter: whole seconds, two-digit minutes and seconds, no hours", () => {
  const cases = [[0, "00:00"], [999, "00:00"], [1000, "00:01"], [59999, "00:59"], [61000, "01:01"], [6000000, "100:00"], [-5, "00:00"]];
  for (const [ms, text] of cases) assert.equal(formatElapsed(ms), text, String(ms));
});

test("stage positions follow the stage list; done is not listed", () => {
  assert.equal(STAGES.length, 8);
  assert.equal(stageIndex("transcribe"), 0);
  assert.equal(stageIndex("composition"), 3);
  assert.equal(stageIndex("verify"), 7);
  assert.equal(stageIndex("done"), -1);
});
