// The wizard off the main road, typed key by key in the real window: a failed run names the
// recording above the tool's text and keeps the form, a run on a recording whose presenter box
// is blank ends with "CHECK NEEDED", slide starts are retyped digit by digit (emptied,
// negative, beyond the duration) and reach write_mapping exactly as typed, and a failed
// re-render shows its error with the form kept.
// The run uses the renderer folder of the harness (the renderer stand-in).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync, rmSync, readFileSync, renameSync, readdirSync, existsSync } from "node:fs";
import { join } from "node:path";
import { startAccountService } from "./account_service.mjs";
import { writePdf, writeLecture } from "./fixtures.mjs";
import { startApp, byText, settingsThenSignIn, typeInto, press, startSyncService, RUNTIME } from "./harness.mjs";

const EMAIL = "lecturer@example.edu";
const PASSWORD = "correct horse battery";
const RUN_TIMEOUT_MS = 10 * 60 * 1000;
// Long enough for every check of the verification (it keeps 20 s clear at both ends).
const LECTURE_SENTENCES = 20;
let account, sync, app, s, picks, projectDir, duration;

// A recording with speech over a uniform grey picture: the presenter box shows nothing.
function writeBlankLecture(file, work) {
  const spoken = join(work, "spoken.mp4");
  writeLecture(spoken, LECTURE_SENTENCES, join(work, "media"));
  execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-i", spoken, "-f", "lavfi", "-i", "color=c=0x808080:size=640x360:rate=24",
    "-map", "1:v", "-map", "0:a", "-shortest", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "copy", file]);
}

const formValues = () =>
  s.execute(`return {paths: [...document.querySelectorAll('.filepick .path')].map(p => p.textContent.replace('\\u200e', '')),
    header: document.getElementById('wizard-header').value, presenter: document.getElementById('wizard-presenter').value,
    brand: document.getElementById('wizard-brand').value}`);
const startFields = () => s.findAll("css selector", ".timeline-row input");
const startTexts = () => s.execute("return [...document.querySelectorAll('.timeline-row input')].map(i => i.value)");

before(async () => {
  account = await startAccountService({
    users: { [EMAIL]: PASSWORD },
    files: { "gsap.min.js": { body: readFileSync(join(RUNTIME, "gsap", "gsap.min.js")), type: "text/javascript" } },
  });
  sync = await startSyncService();
  app = await startApp("wizard", { env: { VT_GSAP_URL: `${account.url}/files/gsap.min.js` }, dialogDir: true });
  picks = app.env.VT_TEST_DIALOG_DIR;
  s = app.session;
  // The dialog answers the first file by name: a broken recording first.
  writeFileSync(join(picks, "a-broken.mp4"), "this is not a video");
  writePdf(join(picks, "deck.pdf"), [
    [0.95, 0.95, 0.92],
    [0.2, 0.4, 0.1],
    [0.9, 0.8, 0.3],
    [0.3, 0.5, 0.8],
  ]);
  await settingsThenSignIn(s, { supabaseUrl: account.url, anonKey: "anon", gatewayUrl: sync.url }, EMAIL, PASSWORD);
});

after(async () => {
  if (app) await app.stop();
  if (sync) sync.stop();
  if (account) await account.close();
});

test("a failed run shows its error above the form and keeps every value", async () => {
  const browse = await s.findAll("xpath", byText("button", "Browse…"));
  // The form opens with its first field focused.
  assert.equal(await s.execute("return document.activeElement === document.querySelector('.filepick button')"), true);
  await s.click(browse[0]);
  await s.waitUntil("return document.querySelectorAll('.filepick .path')[0].textContent.endsWith('a-broken.mp4')");
  await s.click(browse[1]);
  await s.waitUntil("return document.querySelectorAll('.filepick .path')[1].textContent.endsWith('deck.pdf')");
  await typeInto(s, await s.find("css selector", "#wizard-header"), "CRS 210 — Signals");
  await typeInto(s, await s.find("css selector", "#wizard-presenter"), "Dr. Ada Example");
  const before = await formValues();
  await s.click(await s.find("xpath", byText("button", "Create video")));
  const error = await s.text(await s.waitFor("//div[@class='error']", 120000));
  // A sentence naming the recording stands above ffprobe's own text, which follows whole.
  const [headline, ...dump] = error.split("\n");
  assert.match(headline, /^cannot read the video \/.*\/a-broken\.mp4: \/.*ffprobe \[.*\] failed \(exit code: 1\):$/, error);
  assert.ok(dump.join("\n").includes("Invalid data found when processing input"), error);
  assert.equal(await s.text(await s.find("css selector", "h1")), "New video");
  assert.deepEqual(await formValues(), before);
  await app.shot("wizard-run-failed");
});

test("a run on a recording with a blank presenter box ends with CHECK NEEDED", async () => {
  rmSync(join(picks, "a-broken.mp4"));
  writeBlankLecture(join(picks, "blank lecture.mp4"), app.work);
  duration = Number(execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", join(picks, "blank lecture.mp4")]).toString());
  await s.click((await s.findAll("xpath", byText("button", "Browse…")))[0]);
  await s.waitUntil("return document.querySelectorAll('.filepick .path')[0].textContent.endsWith('blank lecture.mp4')");
  await s.click(await s.find("xpath", byText("button", "Create video")));
  await s.waitFor(byText("h1", "Working…"));
  await s.waitFor(byText("h1", "Review"), RUN_TIMEOUT_MS);
  const verdict = await s.execute("const n = document.querySelector('.notice, .error'); return {cls: n.className, text: n.textContent}");
  assert.equal(verdict.cls, "error");
  assert.match(verdict.text, /^Sync verification: CHECK NEEDED/);
  const finalPath = await s.execute("return document.querySelector('.card .mono').textContent");
  projectDir = finalPath.slice(0, finalPath.indexOf("/hf/"));
  await app.shot("wizard-check-needed");
});

test("a start that does not read as a number is marked and keeps the timing from being applied", async () => {
  const mappingFile = join(projectDir, "work", "mapping.json");
  const stored = readFileSync(mappingFile, "utf8");
  const row = () =>
    s.execute(`const r = document.querySelectorAll('.timeline-row')[0]; const i = r.querySelector('input');
      return {value: i.value, bad: i.validity.badInput, marked: i.className, note: r.querySelector('.field-problem')?.textContent ?? null,
        apply: [...document.querySelectorAll('button')].find(b => b.textContent === 'Apply timing & re-render').disabled}`);
  const field = (await startFields())[0];
  await s.click(field);
  await press(s, "a", "Control");
  // Typed as a user types "1e": after the "1" the field reads 1; after the "e" it reads nothing.
  const cases = [
    { key: "1", value: "1", note: null, apply: false },
    { key: "e", value: "", note: "Not a number", apply: true },
    { key: "Backspace", value: "1", note: null, apply: false },
    { key: "Backspace", value: "", note: "Type the start in seconds", apply: true },
    { key: ".", value: "", note: "Not a number", apply: true },
    { key: "5", value: ".5", note: null, apply: false },
  ];
  for (const c of cases) {
    await press(s, c.key);
    const now = await row();
    assert.equal(now.value, c.value, c.key);
    assert.equal(now.note, c.note, c.key);
    assert.equal(now.marked, c.note ? "invalid" : "", c.key);
    assert.equal(now.apply, c.apply, c.key);
    if (c.key === "e") await app.shot("wizard-start-not-a-number");
  }
  // Marked again, the button refuses a press of Enter in the field and a click.
  await press(s, "e");
  await press(s, "Enter");
  await s.click(await s.find("xpath", byText("button", "Apply timing & re-render")));
  assert.equal(await s.text(await s.find("css selector", "h1")), "Review");
  assert.equal(readFileSync(mappingFile, "utf8"), stored);
  await s.click(field);
  await press(s, "a", "Control");
  for (const ch of "7.5") await press(s, ch);
  assert.deepEqual(await row(), { value: "7.5", bad: false, marked: "", note: null, apply: false });
});

test("slide starts are retyped digit by digit and write_mapping gets exactly what was typed", async () => {
  const fields = await startFields();
  assert.equal(fields.length, 3);
  const shown = await startTexts();
  // Emptied with Backspace, the field stays empty instead of snapping back.
  await s.click(fields[0]);
  await press(s, "End");
  for (let i = 0; i < shown[0].length + 1; i++) await press(s, "Backspace");
  assert.equal((await startTexts())[0], "");
  for (const ch of "31.25") await press(s, ch);
  assert.equal((await startTexts())[0], "31.25");
  // Select all, then a minus sign: the field shows "-" until the digits follow.
  await s.click(fields[1]);
  await press(s, "a", "Control");
  await press(s, "-");
  assert.equal(await s.execute("return document.querySelectorAll('.timeline-row input')[1].validity.badInput || document.querySelectorAll('.timeline-row input')[1].value === ''"), true);
  for (const ch of "2.5") await press(s, ch);
  assert.equal((await startTexts())[1], "-2.5");
  // Beyond the recording's length.
  const beyond = String(Math.ceil(duration) + 100.5);
  await s.click(fields[2]);
  await press(s, "a", "Control");
  for (const ch of beyond) await press(s, ch);
  assert.deepEqual(await startTexts(), ["31.25", "-2.5", beyond]);
  await app.shot("wizard-starts-typed");

  // The re-render fails (the project's palette is gone); the timing was written first.
  renameSync(join(projectDir, "work", "palette.json"), join(projectDir, "work", "palette.json.away"));
  await s.click(await s.find("xpath", byText("button", "Apply timing & re-render")));
  const error = await s.waitFor("//div[@class='error']", RUN_TIMEOUT_MS);
  assert.ok((await s.text(error)).length > 0);
  assert.equal(await s.text(await s.find("css selector", "h1")), "New video");
  const values = await formValues();
  assert.ok(values.paths[0].endsWith("blank lecture.mp4") && values.paths[1].endsWith("deck.pdf"), JSON.stringify(values));
  assert.equal(values.header, "CRS 210 — Signals");
  const mapping = JSON.parse(readFileSync(join(projectDir, "work", "mapping.json"), "utf8"));
  const starts = Object.fromEntries(mapping.slides.map((x) => [x.index, x.start]));
  assert.deepEqual([starts[2], starts[3], starts[4]], [31.25, -2.5, Number(beyond)]);
  assert.equal(mapping.slides.find((x) => x.index === 1).role, "title");
  await app.shot("wizard-rerender-failed");
});

test("a read_mapping failure after a finished run shows its error; the finished video stays", async () => {
  const projects = join(app.home, "Documents", "Vantorel");
  const known = new Set(readdirSync(projects));
  await s.click(await s.find("xpath", byText("button", "Create video")));
  await s.waitFor(byText("h1", "Working…"));
  // While the verification runs, the project's timing is spoilt on disk.
  await s.waitUntil("const d = document.querySelectorAll('.stage-list .dot'); return d.length === 8 && d[7].className === 'dot active'", RUN_TIMEOUT_MS);
  const fresh = readdirSync(projects).filter((n) => !known.has(n));
  assert.equal(fresh.length, 1);
  const dir = join(projects, fresh[0]);
  writeFileSync(join(dir, "work", "mapping.json"), "{");
  const error = await s.waitFor("//div[@class='error']", RUN_TIMEOUT_MS);
  assert.match(await s.text(error), /EOF while parsing an object at line 1 column 1/);
  assert.equal(await s.text(await s.find("css selector", "h1")), "New video");
  assert.ok(existsSync(join(dir, "hf", "renders", "final.mp4")));
  assert.equal((await formValues()).header, "CRS 210 — Signals");
  await app.shot("wizard-read-mapping-failed");
});
