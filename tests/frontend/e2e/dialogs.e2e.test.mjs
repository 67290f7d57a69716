// The dialog facility through the real GTK dialogs (no test hook), driven with X key presses:
// one dialog at a time and modal to the window, a cancelled dialog keeps the earlier choice, the
// next dialog starts in the folder of the last pick, and the save and message dialogs answer
// what the user chose.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startAccountService } from "./account_service.mjs";
import { startApp, byText, settingsThenSignIn } from "./harness.mjs";
import { sleep } from "./webdriver.mjs";

const EMAIL = "lecturer@example.edu";
const PASSWORD = "correct horse battery";
let account, app, s, picks;

const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8" }).trim();
// The X windows titled exactly `title`.
function windowsTitled(title) {
  try {
    return xdotool("search", "--onlyvisible", "--name", `^${title}$`).split("\n").filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}
async function waitWindow(title, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const found = windowsTitled(title);
    if (found.length > 0) return found[0];
    await sleep(150);
  }
  throw new Error(`no window "${title}"`);
}
async function waitNoWindow(title) {
  for (let i = 0; i < 100 && windowsTitled(title).length > 0; i++) await sleep(150);
  assert.deepEqual(windowsTitled(title), []);
}
// Keys typed into a dialog as a user types them: the dialog takes the keyboard focus first.
function keysTo(win, ...keys) {
  xdotool("windowfocus", "--sync", win);
  for (const k of keys) xdotool("key", "--delay", "30", k);
}
function typeTo(win, text) {
  xdotool("windowfocus", "--sync", win);
  xdotool("type", "--delay", "30", text);
}
const paths = () => s.execute("return [...document.querySelectorAll('.filepick .path')].map(p => p.textContent.replace('\\u200e', ''))");
const browseDisabled = () => s.execute("return [...document.querySelectorAll('.filepick button')].map(b => b.disabled)");
// Calls a dialog command from the page and keeps its answer in window.__answer. The call
// starts after the script has returned: WebDriver would report a rejection made inside its
// script as the script's own failure.
const ask = (command, args) =>
  s.execute(
    "window.__answer = undefined; const [c, a] = arguments; setTimeout(() => window.__VT__.invoke(c, a).then(v => window.__answer = {value: v}, e => window.__answer = {failure: String(e)})); return null;",
    [command, args],
  );
const answer = () => s.waitUntil("return window.__answer");

before(async () => {
  account = await startAccountService({ users: { [EMAIL]: PASSWORD } });
  app = await startApp("dialogs");
  s = app.session;
  picks = join(app.work, "picks");
  mkdirSync(join(picks, "out"), { recursive: true });
  writeFileSync(join(picks, "lecture.mp4"), "not really a video");
  writeFileSync(join(picks, "other.mp4"), "not really a video");
  writeFileSync(join(picks, "deck.pdf"), "not really a deck");
  await settingsThenSignIn(s, { supabaseUrl: account.url, anonKey: "anon", gatewayUrl: "http://127.0.0.1:9" }, EMAIL, PASSWORD);
});

after(async () => {
  if (app) await app.stop();
  if (account) await account.close();
});

test("the selection fields are drawn as the text fields are: white, as tall, same border", async () => {
  const look = await s.execute(`
    const box = (el) => { const c = getComputedStyle(el); return {height: el.getBoundingClientRect().height,
      background: c.backgroundColor, border: c.borderTopColor + ' ' + c.borderTopWidth, radius: c.borderTopLeftRadius}; };
    return {language: box(document.getElementById('wizard-language')), quality: box(document.getElementById('wizard-quality')),
      text: box(document.getElementById('wizard-header'))};`);
  assert.deepEqual(look.language, look.text);
  assert.deepEqual(look.quality, look.text);
  assert.equal(look.text.background, "rgb(255, 255, 255)");
  await app.shot("wizard-select-fields");
});

test("one open dialog at a time, modal to the window; the chosen file is taken", async () => {
  const browse = await s.findAll("xpath", byText("button", "Browse…"));
  await s.click(browse[0]);
  const dialog = await waitWindow("Open File");
  assert.deepEqual(await browseDisabled(), [true, true]);
  // The dialog belongs to the window and is modal.
  const props = execFileSync("xprop", ["-id", dialog, "WM_TRANSIENT_FOR", "_NET_WM_STATE"], { encoding: "utf8" });
  assert.match(props, /WM_TRANSIENT_FOR\(WINDOW\): window id # 0x[0-9a-f]+/);
  assert.match(props, /_NET_WM_STATE_MODAL/);
  // A second dialog is refused by the shell too, and none opens.
  await s.click(browse[1]);
  await ask("plugin:dialog|open", { options: {} });
  assert.deepEqual(await answer(), { failure: "a dialog is already open" });
  await sleep(500);
  assert.equal(windowsTitled("Open File").length, 1);
  app.screenShot("dialog-open-one-at-a-time");

  typeTo(dialog, join(picks, "lecture.mp4"));
  keysTo(dialog, "Return");
  await waitNoWindow("Open File");
  await s.waitUntil("return document.querySelectorAll('.filepick .path')[0].textContent.endsWith('lecture.mp4')");
  assert.deepEqual(await paths(), [join(picks, "lecture.mp4"), "no file selected"]);
  assert.deepEqual(await browseDisabled(), [false, false]);
});

test("a cancelled dialog keeps the earlier choice", async () => {
  const browse = await s.findAll("xpath", byText("button", "Browse…"));
  await s.click(browse[0]);
  const dialog = await waitWindow("Open File");
  typeTo(dialog, join(picks, "other.mp4"));
  keysTo(dialog, "Escape", "Escape");
  await waitNoWindow("Open File");
  await s.waitUntil("return !document.querySelectorAll('.filepick button')[0].disabled");
  assert.deepEqual(await paths(), [join(picks, "lecture.mp4"), "no file selected"]);
  await app.shot("dialog-cancel-keeps-choice");
});

test("the next dialog starts in the folder of the file picked before", async () => {
  const browse = await s.findAll("xpath", byText("button", "Browse…"));
  await s.click(browse[1]);
  const dialog = await waitWindow("Open File");
  await sleep(1000);
  app.screenShot("dialog-starts-in-last-folder");
  // A bare name in the location field is a file of the folder the dialog shows.
  keysTo(dialog, "ctrl+l");
  typeTo(dialog, "deck.pdf");
  keysTo(dialog, "Return");
  await waitNoWindow("Open File");
  await s.waitUntil("return !document.querySelectorAll('.filepick button')[1].disabled");
  assert.deepEqual(await paths(), [join(picks, "lecture.mp4"), join(picks, "deck.pdf")]);
});

test("the save dialog answers the typed file name in the folder it started in, or null", async () => {
  await ask("plugin:dialog|save", {
    options: { title: "Export video", defaultPath: join(picks, "out", "final.mp4"), filters: [{ name: "Video", extensions: ["mp4"] }] },
  });
  let dialog = await waitWindow("Export video");
  app.screenShot("dialog-save");
  keysTo(dialog, "ctrl+a");
  typeTo(dialog, "week3.mp4");
  keysTo(dialog, "Return");
  assert.deepEqual(await answer(), { value: join(picks, "out", "week3.mp4") });
  await waitNoWindow("Export video");

  await ask("plugin:dialog|save", { options: {} });
  dialog = await waitWindow("Save File");
  keysTo(dialog, "Escape");
  assert.deepEqual(await answer(), { value: null });
});

test("the message dialog shows its kind and buttons and answers the chosen one", async () => {
  await ask("plugin:dialog|message", { message: "Replace the finished video?", title: "Vantorel check", kind: "warning", buttons: "OkCancel" });
  let dialog = await waitWindow("Vantorel check");
  app.screenShot("dialog-message-warning");
  // Another dialog cannot open meanwhile.
  const first = await s.execute("return window.__answer === undefined");
  await ask("plugin:dialog|message", { message: "again" });
  assert.deepEqual(await answer(), { failure: "a dialog is already open" });
  assert.ok(first);
  await s.execute("window.__answer = undefined; return null");
  keysTo(dialog, "Escape");
  await waitNoWindow("Vantorel check");
  await waitNoWindow("Vantorel check");

  await ask("plugin:dialog|message", { message: "Render again?", title: "Vantorel question", buttons: "YesNo" });
  dialog = await waitWindow("Vantorel question");
  keysTo(dialog, "Return");
  assert.deepEqual(await answer(), { value: "Yes" });
});
