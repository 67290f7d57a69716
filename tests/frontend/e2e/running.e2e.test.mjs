// A run as long runs go, in the real window, with the renderer stand-in paced like the real
// renderer (a report every 250 ms): the render shows a bar of frames done, its percentage and
// the time left, never the renderer's lines; while the run goes on, Settings -> Back -> Continue
// and a sign-out and sign-in lead back to it and offer no second run; the composite's
// percentages show as a bar labelled with the stage's text; another job's events do not reach
// the screen; a notice above the screens goes when the user moves on; closing the window during
// a re-render and stopping it ends every program the application started, and so does a SIGKILL
// of the application during a run.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { tmpdir } from "node:os";
import { startAccountService } from "./account_service.mjs";
import { writePdf, writeLecture } from "./fixtures.mjs";
import { startApp, byText, settingsThenSignIn, signIn, press, startSyncService, RUNTIME } from "./harness.mjs";

const EMAIL = "lecturer@example.edu";
const PASSWORD = "correct horse battery";
const RUN_TIMEOUT_MS = 10 * 60 * 1000;
const COMPOSITE = "Compositing presenter and restoring original audio…";
// Twelve slides: the timing editor then has rows from "Slide 2" to "Slide 12".
const SLIDES = 12;
const tools = join(tmpdir(), `vt-running-tools-${process.pid}`);
const gate = join(tools, "hold-composite");
const renders = join(tools, "renders.log");
let account, sync, app, s, wm;

const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8" }).trim();
function visibleWindows() {
  try {
    return xdotool("search", "--onlyvisible", "--classname", "^com\\.vantorel\\.app$").split("\n").filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}
const isDialog = (id) => execFileSync("xprop", ["-id", id, "_NET_WM_WINDOW_TYPE"], { encoding: "utf8" }).includes("_NET_WM_WINDOW_TYPE_DIALOG");
const alive = (pid) => {
  try {
    return !readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].startsWith("Z");
  } catch {
    return false;
  }
};
// A process as a failure shows it: pid, state, group and command line.
function described(pid) {
  try {
    const [state, ppid, group] = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
    const cmd = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").join(" ").trim();
    return `${pid} ${state} ppid=${ppid} pgrp=${group} ${cmd}`;
  } catch {
    return `${pid} gone`;
  }
}
// Waits up to 10 s for the application's process to end: every thread of it, not only the first,
// which shows as a zombie as soon as it has exited while the others may still be ending. The
// descriptors that the web view's processes and the guard wait on close only with the last.
async function untilEnded(pid) {
  const threads = () => {
    try {
      return readdirSync(`/proc/${pid}/task`).filter((t) => alive(`${pid}/task/${t}`));
    } catch {
      return [];
    }
  };
  for (let i = 0; i < 100 && threads().length > 0; i++) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(threads().map((t) => described(`${pid}/task/${t}`)), [], "the application ended");
}
// Every process below `pid`, from /proc's parent links.
function descendants(pid) {
  const children = new Map();
  for (const name of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const parent = Number(readFileSync(`/proc/${name}/stat`, "utf8").split(") ")[1].split(" ")[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(name)]);
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  for (const queue = [pid]; queue.length > 0; ) {
    for (const child of children.get(queue.shift()) ?? []) found.push(child), queue.push(child);
  }
  return found;
}

// ffmpeg that holds the run writing the finished video while the gate file exists.
function heldFfmpeg() {
  const file = join(tools, "ffmpeg");
  writeFileSync(file, `#!/bin/sh
for last in "$@"; do :; done
case "$last" in *final*) while [ -e "${gate}" ]; do sleep 0.2; done ;; esac
exec ffmpeg "$@"
`);
  chmodSync(file, 0o755);
  return file;
}

const heading = async () => s.text(await s.find("css selector", "h1"));
const running = () =>
  s.execute(`const q = (c) => document.querySelector(c)?.textContent ?? null;
    return {label: q('.progress-label'), percent: q('.progress-percent'), details: q('.progress-details'),
      value: document.querySelector('.progress progress')?.value ?? null, live: q('p.live'), counter: q('p.sub .mono'),
      active: [...document.querySelectorAll('.stage-list .dot')].findIndex(d => d.classList.contains('active')),
      notice: q('.content > .error')}`);
const frames = (details) => Number((details.match(/^Frame ([\d,]+) of/) || [0, "-1"])[1].replace(/,/g, ""));
// A progress event as the shell delivers it: another job's, or the back end's compositing
// percentages.
const emit = (stage, message) =>
  s.execute("window.__VT__._emit('pipeline://progress', arguments[0]); return null;", [{ stage, message }]);

before(async () => {
  rmSync(tools, { recursive: true, force: true });
  mkdirSync(tools, { recursive: true });
  account = await startAccountService({
    users: { [EMAIL]: PASSWORD },
    files: { "gsap.min.js": { body: readFileSync(join(RUNTIME, "gsap", "gsap.min.js")), type: "text/javascript" } },
  });
  sync = await startSyncService();
  app = await startApp("running", {
    dialogDir: true,
    env: {
      VT_GSAP_URL: `${account.url}/files/gsap.min.js`,
      VT_FAKE_RENDERER_FPS: "50",
      VT_FAKE_RENDERER_LOG: renders,
      FFMPEG: heldFfmpeg(),
    },
  });
  wm = spawn("openbox", [], { stdio: "ignore" });
  s = app.session;
  const picks = app.env.VT_TEST_DIALOG_DIR;
  writeLecture(join(picks, "lecture.mp4"), 12, join(app.work, "media"));
  const colours = [];
  for (let i = 0; i < SLIDES; i++) colours.push([0.9 - i * 0.05, 0.4 + i * 0.03, 0.2 + i * 0.05]);
  writePdf(join(picks, "deck.pdf"), colours);
  await settingsThenSignIn(s, { supabaseUrl: account.url, anonKey: "anon", gatewayUrl: sync.url }, EMAIL, PASSWORD);
});

after(async () => {
  if (app) await app.stop();
  if (sync) sync.stop();
  if (account) await account.close();
  if (wm) wm.kill("SIGTERM");
  rmSync(tools, { recursive: true, force: true });
});

test("a failed sign-out says what failed in words; its notice goes when the user moves on", async () => {
  account.state.failures["/auth/v1/logout"] = { status: 503, msg: "upstream unavailable" };
  await s.click(await s.find("xpath", "//a[normalize-space(.)='Sign out']"));
  const notice = await s.waitFor("//div[@class='content']/div[@class='error']");
  assert.equal(await s.text(notice), "Sign-out failed: the account service answered with status 503.");
  assert.equal(await heading(), "New video");
  delete account.state.failures["/auth/v1/logout"];

  // Everything the running screen shows, from the first drawing on.
  await s.execute(`
    window.__lines = new Set();
    window.__bars = new Set();
    const note = () => {
      document.querySelectorAll('p.live').forEach(n => window.__lines.add(n.textContent));
      document.querySelectorAll('.progress').forEach(n => window.__bars.add(n.textContent));
    };
    new MutationObserver(note).observe(document.body, {subtree: true, childList: true, characterData: true});`);
  for (const b of await s.findAll("xpath", byText("button", "Browse…"))) await s.click(b);
  await s.waitUntil("return [...document.querySelectorAll('.filepick .path')].every(p => p.textContent.includes('/'))");
  writeFileSync(gate, "");
  await s.click(await s.find("xpath", byText("button", "Create video")));
  await s.waitFor(byText("h1", "Working…"));
  assert.equal((await running()).notice, null);
});

test("the render shows frames done of total, its percentage and the time left; the way back leads to the run", async () => {
  await s.waitUntil("return /^Frame [\\d,]+ of/.test(document.querySelector('.progress-details')?.textContent)", RUN_TIMEOUT_MS);
  const first = await running();
  assert.equal(first.active, 5);
  assert.equal(first.label, "Capturing frames");
  assert.match(first.percent, /^\d{1,3}%$/);
  assert.equal(Math.floor(first.value), Number(first.percent.slice(0, -1)));

  // The settings can be looked at, but saving (which reloads the page) waits for the run.
  await s.execute("window.__samePage = true");
  await s.click(await s.find("xpath", "//a[normalize-space(.)='Settings']"));
  await s.waitFor(byText("h1", "Connection settings"));
  await s.click(await s.find("xpath", byText("button", "Save")));
  assert.equal(
    await s.text(await s.waitFor("//div[@class='error']")),
    "A video is being made: save the settings when it has finished (saving reloads the window).",
  );
  await s.click(await s.find("xpath", byText("button", "Back")));
  await s.click(await s.waitFor(byText("button", "Continue")));
  await s.waitFor(byText("h1", "Working…"));
  let back = await running();
  assert.equal(back.active, 5);
  assert.ok(frames(back.details) >= frames(first.details), `${back.details} after ${first.details}`);
  assert.ok(back.counter >= first.counter && back.counter !== "00:00", `${back.counter} after ${first.counter}`);
  assert.equal(await s.execute("return window.__samePage"), true);

  // Signed out and in again: still the same run.
  await s.click(await s.find("xpath", "//a[normalize-space(.)='Sign out']"));
  await s.waitFor(byText("h1", "Sign in"));
  await signIn(s, EMAIL, PASSWORD);
  await s.waitFor(byText("h1", "Working…"));
  back = await running();
  assert.ok(back.active === 5 && frames(back.details) >= frames(first.details), JSON.stringify(back));
  assert.equal(await s.execute("return [...document.querySelectorAll('button')].some(b => b.textContent === 'Create video')"), false);

  // Ten seconds of progress give the time left.
  await s.waitUntil("return / · (about .* left|less than a minute left)$/.test(document.querySelector('.progress-details')?.textContent)", 60000);
  await app.shot("running-render");
});

test("the composite's percentages show as a bar labelled with the stage's text", async () => {
  await s.waitUntil("return document.querySelectorAll('.stage-list .dot')[6]?.classList.contains('active')", RUN_TIMEOUT_MS);
  // The composite is held; its percentages come as the back end sends them.
  const shownPercent = (text) =>
    s.waitUntil("return document.querySelector('.progress-percent')?.textContent === arguments[0]", 20000, [text]);
  await emit("composite", `${COMPOSITE} 20%`);
  await shownPercent("20%");
  let now = await running();
  assert.deepEqual([now.label, now.percent, now.details, now.live], [COMPOSITE, "20%", null, COMPOSITE]);
  await new Promise((r) => setTimeout(r, 10500));
  await emit("composite", `${COMPOSITE} 43%`);
  await shownPercent("43%");
  now = await running();
  assert.deepEqual([now.label, now.percent, now.live], [COMPOSITE, "43%", COMPOSITE]);
  assert.match(now.details, /^(about \d+ min left|less than a minute left)$/);
  await app.shot("running-composite");
  rmSync(gate);

  await s.waitFor(byText("h1", "Review"), RUN_TIMEOUT_MS);
  // One run: one render, one project folder, one sync request.
  assert.equal(readFileSync(renders, "utf8").trim().split("\n").length, 1);
  assert.equal(readdirSync(join(app.home, "Documents", "Vantorel")).length, 1);
  assert.equal((await sync.requests()).length, 1);
  const { lines, bars } = await s.execute("return {lines: [...window.__lines], bars: [...window.__bars]}");
  assert.ok(bars.some((t) => /^Capturing frames\d+%Frame [\d,]+ of [\d,]+/.test(t)), JSON.stringify(bars.slice(0, 5)));
  assert.ok(lines.includes("Rendering the base video (this is the long step)…"), JSON.stringify(lines));
  for (const t of [...lines, ...bars]) assert.doesNotMatch(t, /@hf-progress|Streaming frame|[\u2588\u2591]/, t);
  for (const t of lines) assert.doesNotMatch(t, /\d%$/, t);
});

test("the timing fields stand in one column from Slide 10 on", async () => {
  const rows = await s.execute(`return [...document.querySelectorAll('.timeline-row')].map(r =>
    ({name: r.querySelector('.slide-name').textContent, left: r.querySelector('input').getBoundingClientRect().left}))`);
  assert.equal(rows.length, SLIDES - 1);
  assert.deepEqual(rows.map((r) => r.name).slice(7, 9), ["Slide 9", "Slide 10"]);
  assert.deepEqual(new Set(rows.map((r) => r.left)).size, 1, JSON.stringify(rows));
  // Scrolled down by keys to the rows, for the picture.
  await s.click(await s.find("xpath", byText("h2", "Slide timing")));
  await press(s, "End");
  await app.shot("running-review-rows");
});

test("another job's events do not reach the screen; a re-render starts from its own", async () => {
  await emit("render_base", "[INFO] another job's renderer line");
  await emit("transcribe", "another job's transcription");
  await s.execute(`
    window.__firstRunning = null;
    new MutationObserver(() => {
      const h = document.querySelector('h1');
      if (window.__firstRunning || !h || h.textContent !== 'Working…') return;
      window.__firstRunning = {live: document.querySelector('p.live').textContent,
        active: [...document.querySelectorAll('.stage-list .dot')].findIndex(d => d.classList.contains('active'))};
    }).observe(document.body, {subtree: true, childList: true, characterData: true});`);
  await s.click(await s.find("xpath", byText("button", "Apply timing & re-render")));
  assert.deepEqual(await s.waitUntil("return window.__firstRunning"), { live: "starting…", active: 3 });
  await s.waitFor(byText("h1", "Review"), RUN_TIMEOUT_MS);
  assert.equal(readFileSync(renders, "utf8").trim().split("\n").length, 2);
});

test("closing the window during a re-render asks; stopping ends every program the application started", async () => {
  writeFileSync(gate, "");
  await s.click(await s.find("xpath", byText("button", "Apply timing & re-render")));
  await s.waitUntil("return document.querySelectorAll('.stage-list .dot')[6]?.classList.contains('active')", RUN_TIMEOUT_MS);
  const [win] = visibleWindows();
  const pid = Number(xdotool("getwindowpid", win));
  // The held ffmpeg and what it runs, the web view's own processes, the guard.
  await new Promise((r) => setTimeout(r, 1000));
  const started = descendants(pid);
  assert.ok(started.some((p) => readFileSync(`/proc/${p}/cmdline`, "utf8").includes(join(tools, "ffmpeg"))), "the held ffmpeg runs");

  xdotool("windowactivate", "--sync", win);
  xdotool("key", "alt+F4");
  let dialog;
  for (let i = 0; i < 100 && !dialog; i++) {
    dialog = visibleWindows().find(isDialog);
    if (!dialog) await new Promise((r) => setTimeout(r, 150));
  }
  assert.ok(dialog, "the question");
  xdotool("windowactivate", "--sync", dialog);
  xdotool("key", "--delay", "60", "shift+Tab", "space");
  await untilEnded(pid);
  await new Promise((r) => setTimeout(r, 2000));
  assert.deepEqual(started.filter(alive).map(described), [], "nothing the application started runs on");
  rmSync(gate, { force: true });
});

test("the application killed with SIGKILL during a run leaves nothing it started running 2 s later", async () => {
  await app.restart();
  s = app.session;
  const first = await s.text(
    await s.waitFor("//h1[normalize-space(.)='New video' or normalize-space(.)='Sign in' or normalize-space(.)='Connection settings']"),
  );
  if (first === "Connection settings") {
    await settingsThenSignIn(s, { supabaseUrl: account.url, anonKey: "anon", gatewayUrl: sync.url }, EMAIL, PASSWORD);
  } else if (first === "Sign in") {
    await signIn(s, EMAIL, PASSWORD);
    await s.waitFor(byText("h1", "New video"));
  }
  for (const b of await s.findAll("xpath", byText("button", "Browse…"))) await s.click(b);
  await s.waitUntil("return [...document.querySelectorAll('.filepick .path')].every(p => p.textContent.includes('/'))");
  await s.click(await s.find("xpath", byText("button", "Create video")));
  await s.waitUntil("return document.querySelectorAll('.stage-list .dot')[5]?.classList.contains('active')", RUN_TIMEOUT_MS);
  const [win] = visibleWindows();
  const pid = Number(xdotool("getwindowpid", win));
  // The renderer and the ffmpeg it runs, the guard, the web view's own processes.
  const cmdline = (p) => {
    try {
      return readFileSync(`/proc/${p}/cmdline`, "utf8");
    } catch {
      return "";
    }
  };
  let started = [];
  for (let i = 0; i < 200 && !started.some((p) => cmdline(p).includes("hyperframes")); i++) {
    await new Promise((r) => setTimeout(r, 50));
    started = descendants(pid);
  }
  assert.ok(started.some((p) => cmdline(p).includes("hyperframes")), "the renderer runs");

  process.kill(pid, "SIGKILL");
  await untilEnded(pid);
  await new Promise((r) => setTimeout(r, 2000));
  assert.deepEqual(started.filter(alive).map(described), [], "nothing the application started runs on");
});
