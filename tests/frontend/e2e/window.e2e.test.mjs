// The window as a desktop program, driven with real X clicks and key presses under a window
// manager (openbox): no page navigation (no navigation menu, no key or script that leaves the
// page, while a field keeps cut, copy and paste), calls answered only from the page's own
// document, a bound on a call's size, every icon size, and closing the window: at once with
// nothing running, after the shell's question while an installation runs (held half-way by
// the loopback download).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { startAccountService } from "./account_service.mjs";
import { startApp, byText, typeInto, typeSettings, saveSettings, pdfiumArchive } from "./harness.mjs";
import { sleep } from "./webdriver.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
let account, app, s, wm, release;

const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8" }).trim();
function search(...args) {
  try {
    return xdotool("search", ...args).split("\n").filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}
const windowType = (id) => execFileSync("xprop", ["-id", id, "_NET_WM_WINDOW_TYPE"], { encoding: "utf8" });
// The application's visible X windows of a type (_NET_WM_WINDOW_TYPE_...).
const windowsOfType = (type) =>
  search("--onlyvisible", "--classname", "^com\\.vantorel\\.app$").filter((id) => windowType(id).includes(`_NET_WM_WINDOW_TYPE_${type}`));
const mainWindow = () => windowsOfType("NORMAL")[0];
async function waitFor(what, find, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const found = find();
    if (found) return found;
    await sleep(150);
  }
  throw new Error(`no ${what} after ${timeoutMs} ms`);
}
// X key presses into the main window, one at a time, as a user types them.
function keys(...list) {
  xdotool("windowactivate", "--sync", mainWindow());
  for (const k of list) xdotool("key", "--delay", "40", k);
}
// A real right-click at a point of the page (CSS pixels of the view from its top left).
async function rightClick(x, y) {
  xdotool("mousemove", "--window", mainWindow(), String(Math.round(x)), String(Math.round(y)), "click", "3");
  await sleep(700);
}
const processAlive = (pid) => {
  try {
    return !readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].startsWith("Z");
  } catch {
    return false;
  }
};
const fieldValues = () => s.execute("return [...document.querySelectorAll('.card input')].map(i => i.value)");
// True while the page loaded at the start of a test is still the one shown.
const samePage = () => s.execute("return window.__vtSamePage === true && location.href === 'vantorel://app/index.html'");

before(async () => {
  const gate = new Promise((r) => (release = r));
  account = await startAccountService();
  app = await startApp("window", { pdfium: false, env: { VT_PDFIUM_URL: `${account.url}/files/pdfium-linux-x64.tgz` } });
  account.state.files["pdfium-linux-x64.tgz"] = { body: pdfiumArchive(app.work), gate };
  wm = spawn("openbox", [], { stdio: "ignore" });
  s = app.session;
  await s.waitFor(byText("h1", "Connection settings"));
  await waitFor("main window", mainWindow);
});

after(async () => {
  if (release) release();
  if (app) await app.stop();
  if (account) await account.close();
  if (wm) wm.kill("SIGTERM");
});

test("the window carries its icon in every packaging size", () => {
  const words = execFileSync("xprop", ["-id", mainWindow(), "-notype", "32c", "_NET_WM_ICON"], { encoding: "utf8" })
    .split("=")[1].split(/[\s,]+/).filter(Boolean).map(Number);
  const sizes = [];
  for (let i = 0; i < words.length; i += 2 + words[i] * words[i + 1]) sizes.push(`${words[i]}x${words[i + 1]}`);
  assert.deepEqual(sizes, ["16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"]);
});

test("no navigation menu and no key leaves the page; a field keeps cut, copy and paste", async () => {
  await s.execute("window.__vtSamePage = true; return null");
  const [first, second] = await s.findAll("css selector", ".card input");
  await typeInto(s, first, "hello");

  // A right-click beside the form shows no menu at all (WebKit's own has Back, Forward, Stop
  // and Reload); in a field, the editing menu.
  await rightClick(1000, 600);
  app.screenShot("window-right-click-page");
  assert.deepEqual(windowsOfType("POPUP_MENU"), []);
  const box = await s.execute("const r = document.querySelectorAll('.card input')[0].getBoundingClientRect(); return [r.x + 40, r.y + r.height / 2]");
  await rightClick(box[0], box[1]);
  app.screenShot("window-right-click-field");
  assert.equal(windowsOfType("POPUP_MENU").length, 1);
  keys("Escape");
  await waitFor("menu closed", () => windowsOfType("POPUP_MENU").length === 0);

  // Keys that reload or go back or forward in a browser leave the page and the typed text.
  await s.click(first);
  for (const key of ["F5", "ctrl+r", "ctrl+shift+r", "alt+Left", "alt+Right", "XF86Reload", "XF86Back", "ctrl+w"]) {
    keys(key);
    await sleep(300);
    assert.ok(await samePage(), key);
    assert.deepEqual(await fieldValues(), ["hello", "", ""], key);
  }
  // Backspace outside a field is no way back either.
  await rightClick(1000, 600);
  keys("Escape", "BackSpace");
  await sleep(300);
  assert.ok(await samePage());

  // Copy from one field, paste into the next; cut empties the first. X key presses and
  // WebDriver clicks reach the view by different roads: each step waits for its effect.
  const valuesAre = (expected) =>
    s.waitUntil("return JSON.stringify([...document.querySelectorAll('.card input')].map(i => i.value)) === arguments[0]", 10000, [JSON.stringify(expected)]);
  await s.click(first);
  keys("ctrl+a", "ctrl+c");
  await sleep(300);
  await s.click(second);
  keys("ctrl+v");
  await valuesAre(["hello", "hello", ""]);
  await s.click(first);
  keys("ctrl+a", "ctrl+x");
  await valuesAre(["", "hello", ""]);
  await s.click((await s.findAll("css selector", ".card input"))[2]);
  keys("ctrl+v");
  await valuesAre(["", "hello", "hello"]);
  assert.ok(await samePage());
  await app.shot("window-keys-kept-the-page");
});

test("neither a script nor a link takes the main frame away from the page", async () => {
  await s.execute("window.__vtSamePage = true; return null");
  for (const target of ["vantorel://app/elsewhere.html", "vantorel://app/", "https://example.com/", "data:text/html,<p>away</p>"]) {
    await s.execute("setTimeout(() => { location.href = arguments[0]; }); return null", [target]);
    await sleep(800);
    assert.ok(await samePage(), target);
  }
  await s.execute(`const a = document.createElement('a'); a.id = 'away'; a.href = 'vantorel://app/assets/away.html';
    a.textContent = 'away'; document.querySelector('.topbar').appendChild(a); return null`);
  await s.click(await s.find("css selector", "#away"));
  await sleep(800);
  assert.ok(await samePage());
  assert.deepEqual(await fieldValues(), ["", "hello", "hello"]);
  await s.execute("document.getElementById('away').remove(); return null");
});

test("only calls of the page's own document run; a huge call is refused unread", async () => {
  const project = join(app.work, "project");
  mkdirSync(join(project, "work"), { recursive: true });
  const mapping = join(project, "work", "mapping.json");
  const call = (tag) => JSON.stringify({ cmd: "write_mapping", args: { projectDir: project, mapping: { from: tag } } });
  const post = (url, body) =>
    s.executeAsync(
      "const done = arguments[arguments.length - 1]; fetch(arguments[0], { method: 'POST', body: arguments[1] }).then(async r => done({ status: r.status, text: await r.text() }), e => done({ failed: String(e) }))",
      [url, body],
    );
  // Other hosts, a port, no host: WebKit hides the answers from the page; nothing may run.
  for (const url of ["vantorel://other/.call", "vantorel://app:99/.call", "vantorel:///.call", "vantorel://APP/.call"]) {
    await post(url, call(url));
  }
  // A sandboxed frame of the page's own address (origin "null").
  await s.execute("const f = document.createElement('iframe'); f.id = 'sandboxed'; f.sandbox = 'allow-scripts'; f.src = 'vantorel://app/index.html'; document.body.appendChild(f); return null");
  await sleep(1000);
  await s.cmd("POST", "/frame", { id: { [ELEMENT]: await s.find("css selector", "#sandboxed") } });
  assert.equal(await s.execute("return String(window.origin)"), "null");
  await post("vantorel://app/.call", call("sandboxed"));
  await s.cmd("POST", "/frame", { id: null });
  await s.execute("document.getElementById('sandboxed').remove(); return null");
  await sleep(500);
  assert.equal(existsSync(mapping), false, existsSync(mapping) ? readFileSync(mapping, "utf8") : "");

  // 50 MB: refused with the limit's text, the page's calls go on.
  const huge = await s.executeAsync(
    "const done = arguments[arguments.length - 1]; fetch('vantorel://app/.call', { method: 'POST', body: 'x'.repeat(50 * 1000 * 1000) }).then(async r => done({ status: r.status, text: await r.text() }), e => done({ failed: String(e) }))",
  );
  assert.deepEqual(huge, { status: 413, text: JSON.stringify({ ok: false, error: "the page's call is larger than 16 MiB" }) });

  // The page's own bridge still works.
  const own = await s.executeAsync(
    "const done = arguments[arguments.length - 1]; window.__VT__.invoke('write_mapping', { projectDir: arguments[0], mapping: { from: 'page' } }).then(v => done({ value: v }), e => done({ failure: String(e) }))",
    [project],
  );
  assert.deepEqual(own, { value: null });
  assert.deepEqual(JSON.parse(readFileSync(mapping, "utf8")), { from: "page" });
});

test("with nothing running the window closes at once", async () => {
  const win = mainWindow();
  const pid = Number(xdotool("getwindowpid", win));
  keys("alt+F4");
  await waitFor("the program's end", () => !processAlive(pid));
  assert.deepEqual(windowsOfType("DIALOG"), []);
  await app.restart();
  s = app.session;
  await s.waitFor(byText("h1", "Connection settings"));
  await waitFor("main window", mainWindow);
});

test("closing during an installation asks first: keep working goes on, stop and quit ends it", async () => {
  await typeSettings(s, { supabaseUrl: account.url, anonKey: "anon", gatewayUrl: "http://127.0.0.1:9" });
  await s.click(await saveSettings(s, byText("button", "Download & install")));
  await s.waitFor(byText("button", "Installing…"));
  const win = mainWindow();
  const pid = Number(xdotool("getwindowpid", win));

  // Escape, Enter (the default) and the window manager's close of the question keep working.
  for (const answer of ["Escape", "Return", "close"]) {
    keys("alt+F4");
    const dialog = await waitFor("the question", () => windowsOfType("DIALOG")[0]);
    assert.equal(xdotool("getwindowname", dialog), "Vantorel");
    if (answer === "Escape") {
      await sleep(1000); // the view's pixels reach the X screen a moment after the page changed
      app.screenShot("window-close-question");
    }
    xdotool("windowactivate", "--sync", dialog);
    xdotool("key", answer === "close" ? "alt+F4" : answer);
    await waitFor("the question gone", () => windowsOfType("DIALOG").length === 0);
    await sleep(300);
    assert.ok(processAlive(pid), answer);
    assert.equal(mainWindow(), win);
    assert.equal(await s.property(await s.find("xpath", byText("button", "Installing…")), "disabled"), true, answer);
  }
  await app.shot("window-kept-working");

  // The other button, reached with Shift+Tab and pressed with the space bar, ends the program.
  keys("alt+F4");
  const dialog = await waitFor("the question", () => windowsOfType("DIALOG")[0]);
  xdotool("windowactivate", "--sync", dialog);
  xdotool("key", "--delay", "60", "shift+Tab", "space");
  await waitFor("the program's end", () => !processAlive(pid));
});
