// What the running screen costs while a render is under way, in the real window under its own
// Xvfb: the CPU of the X server, the web process and the application over a minute, the time
// from an X click to the page's next frame, and the time from a renderer line being printed to
// its frame count being on the page. The same figures are taken on the idle form first.
// The renderer is the stand-in, paced at the real renderer's speed (4.5 frames a second at
// 1080p on two cores, a report every 250 ms).
//
//   node bench/frontend/running_screen.mjs [seconds]   (default 60; VANTOREL_BIN names the
//   program, else build/shell/vantorel; VT_TEST_RUNTIME the runtime with node/, pdfium/, gsap/;
//   VT_BENCH_CPUS, e.g. "0,1", keeps the X server and the application on those processors, as
//   on a two-core machine; VT_BENCH_LOAD=N runs N busy processes there during the render, as
//   the real renderer's browser workers keep those cores busy; VT_BENCH_APP_ENV, a JSON object, adds to the application's
//   environment, e.g. '{"WEBKIT_DISABLE_COMPOSITING_MODE":"1"}')
import { execFileSync, spawn } from "node:child_process";
import { existsSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startAccountService } from "../../tests/frontend/e2e/account_service.mjs";
import { writeLecture, writePdf } from "../../tests/frontend/e2e/fixtures.mjs";
import { RUNTIME, byText, settingsThenSignIn, startApp, startSyncService } from "../../tests/frontend/e2e/harness.mjs";
import { sleep } from "../../tests/frontend/e2e/webdriver.mjs";

const SECONDS = Number(process.argv[2] || 60);
const EMAIL = "lecturer@example.edu";
const PASSWORD = "correct horse battery";
const RENDER_FPS = "4.5";
const CLICKS = 15;
const TICKS_PER_SECOND = 100;

// An X server of our own, so that its CPU is this window's alone.
async function startXvfb() {
  let n = 140;
  while (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) n++;
  const proc = spawn("Xvfb", [`:${n}`, "-screen", "0", "1280x800x24", "-nolisten", "tcp"], { stdio: "ignore" });
  for (let i = 0; i < 100 && !existsSync(`/tmp/.X11-unix/X${n}`); i++) await sleep(100);
  process.env.DISPLAY = `:${n}`;
  return proc;
}

// The processes of the application's session: they all carry its private HOME.
function sessionProcesses(home) {
  const found = [];
  for (const pid of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const env = readFileSync(`/proc/${pid}/environ`, "latin1").split("\0");
      if (!env.includes(`HOME=${home}`)) continue;
      found.push({ pid: Number(pid), comm: readFileSync(`/proc/${pid}/comm`, "utf8").trim() });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

function cpuTicks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return Number(fields[11]) + Number(fields[12]); // utime + stime
  } catch {
    return 0;
  }
}

// Per cent of one core used by each group over `seconds`.
async function cpuShare(groups, seconds) {
  const before = Object.fromEntries(Object.entries(groups).map(([k, pids]) => [k, pids.map(cpuTicks)]));
  const t0 = Date.now();
  await sleep(seconds * 1000);
  const wall = (Date.now() - t0) / 1000;
  const share = {};
  for (const [k, pids] of Object.entries(groups)) {
    const used = pids.reduce((sum, pid, i) => sum + cpuTicks(pid) - before[k][i], 0) / TICKS_PER_SECOND;
    share[k] = (100 * used) / wall;
  }
  return share;
}

const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8" }).trim();

// Clicks on the element at `selector` with X clicks; for each, milliseconds from the click
// until the page's first animation frame after its mousedown.
async function clickTimes(s, win, selector) {
  await s.execute(`
    window.__clicks = [];
    window.__pointer = null;
    if (!window.__listening) {
      window.__listening = true;
      document.addEventListener('mousedown', () => requestAnimationFrame(() => window.__clicks.push(Date.now())), true);
      document.addEventListener('mousemove', (e) => window.__pointer = [e.clientX, e.clientY], true);
    }`);
  // Where the page's origin lies in the window (a menu bar or frame may sit above it).
  xdotool("mousemove", "--window", win, "300", "300");
  const pointer = await s.waitUntil("return window.__pointer");
  const [dx, dy] = [300 - pointer[0], 300 - pointer[1]];
  const r = await s.execute(`const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left + 4, r.top + r.height / 2];`, [selector]);
  xdotool("mousemove", "--window", win, String(Math.round(r[0] + dx)), String(Math.round(r[1] + dy)));
  const times = [];
  for (let i = 0; i < CLICKS; i++) {
    await sleep(600 + Math.random() * 600);
    const t0 = Date.now();
    xdotool("click", "1");
    const at = await s.waitUntil(`return window.__clicks[${i}]`, 10000);
    times.push(at - t0);
  }
  return times;
}

// Milliseconds from each capture report's print to the first frame showing its frame count.
async function lineTimes(s, printed, seconds) {
  await s.execute(`
    window.__shown = {};
    const card = document.querySelector('.card');
    const note = () => requestAnimationFrame(() => {
      const text = card.textContent.replace(/,/g, '');
      const m = text.match(/frame (\\d+)\\s*(?:\\/|of)\\s*\\d+/i) || text.match(/"done":(\\d+)/);
      if (m && !(m[1] in window.__shown)) window.__shown[m[1]] = Date.now();
    });
    new MutationObserver(note).observe(card, {subtree: true, childList: true, characterData: true});`);
  await sleep(seconds * 1000);
  const shown = await s.execute("return window.__shown");
  const prints = Object.fromEntries(
    readFileSync(printed, "utf8").trim().split("\n").map((l) => l.split(" ").map(Number)),
  );
  return Object.entries(shown)
    .filter(([done]) => prints[done] !== undefined)
    .map(([done, at]) => at - prints[done]);
}

function summary(list) {
  const sorted = [...list].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5)}, p95 ${at(0.95)}, max ${sorted[sorted.length - 1]} (n=${sorted.length})`;
}
const pct = (share) => Object.entries(share).map(([k, v]) => `${k} ${v.toFixed(1)} %`).join(", ");

const xvfb = await startXvfb();
const account = await startAccountService({
  users: { [EMAIL]: PASSWORD },
  files: { "gsap.min.js": { body: readFileSync(join(RUNTIME, "gsap", "gsap.min.js")), type: "text/javascript" } },
});
const sync = await startSyncService();
let app;
const load = [];
try {
  const printed = join("/tmp", `vt-bench-render-times-${process.pid}`);
  writeFileSync(printed, "");
  app = await startApp("bench-running", {
    dialogDir: true,
    env: {
      VT_GSAP_URL: `${account.url}/files/gsap.min.js`,
      VT_FAKE_RENDERER_FPS: RENDER_FPS,
      VT_FAKE_RENDERER_TIMES: printed,
      ...JSON.parse(process.env.VT_BENCH_APP_ENV || "{}"),
    },
  });
  const s = app.session;
  // Long enough that the render outlasts the measurement (about 1,800 frames).
  writeLecture(join(app.env.VT_TEST_DIALOG_DIR, "lecture.mp4"), 20, join(app.work, "media"));
  writePdf(join(app.env.VT_TEST_DIALOG_DIR, "deck.pdf"), [[0.95, 0.95, 0.92], [0.2, 0.4, 0.1], [0.9, 0.8, 0.3]]);
  await settingsThenSignIn(s, { supabaseUrl: account.url, anonKey: "anon", gatewayUrl: sync.url }, EMAIL, PASSWORD);
  const win = xdotool("search", "--onlyvisible", "--name", "^Vantorel$").split("\n")[0];
  if (process.env.VT_BENCH_CPUS) {
    // Every thread of them; what they start later inherits the set.
    for (const pid of [xvfb.pid, ...sessionProcesses(app.home).map((p) => p.pid)]) {
      execFileSync("taskset", ["-a", "-p", "-c", process.env.VT_BENCH_CPUS, String(pid)], { stdio: "ignore" });
    }
  }
  const groups = () => {
    const procs = sessionProcesses(app.home);
    return {
      "X server": [xvfb.pid],
      "web process": procs.filter((p) => p.comm.startsWith("WebKitWebProces")).map((p) => p.pid),
      application: procs.filter((p) => p.comm === "vantorel").map((p) => p.pid),
    };
  };

  // The page settles after the sign-in's reload before the idle figures are taken.
  await sleep(10000);
  const idleShare = await cpuShare(groups(), Math.min(20, SECONDS));
  const idleClicks = await clickTimes(s, win, "h1");

  for (const b of await s.findAll("xpath", byText("button", "Browse…"))) await s.click(b);
  await s.waitUntil("return [...document.querySelectorAll('.filepick .path')].every(p => p.textContent.includes('/'))");
  await s.click(await s.find("xpath", byText("button", "Create video")));
  await s.waitFor(byText("h1", "Working…"));
  const renderStarted = Date.now();
  while (readFileSync(printed, "utf8") === "") {
    if (Date.now() - renderStarted > 10 * 60 * 1000) throw new Error("the render did not start");
    await sleep(500);
  }
  // The renderer's workers, at the priority the renderer runs at.
  for (let i = 0; i < Number(process.env.VT_BENCH_LOAD || 0); i++) {
    const cpus = process.env.VT_BENCH_CPUS ? ["taskset", "-c", process.env.VT_BENCH_CPUS] : [];
    const [cmd, ...rest] = [...cpus, process.execPath, "-e", "for (;;) {}"];
    load.push(spawn(cmd, rest, { stdio: "ignore" }));
  }
  await sleep(3000);
  const runningShare = await cpuShare(groups(), SECONDS);
  const lines = await lineTimes(s, printed, 20);
  const runningClicks = await clickTimes(s, win, "h1");

  console.log(`idle form, ${Math.min(20, SECONDS)} s: ${pct(idleShare)} of a core`);
  console.log(`running screen during the render, ${SECONDS} s: ${pct(runningShare)} of a core`);
  console.log(`click to the next frame, idle form (ms): ${summary(idleClicks)}`);
  console.log(`click to the next frame, running screen (ms): ${summary(runningClicks)}`);
  console.log(`renderer line printed to its frame count on the page (ms): ${summary(lines)}`);
} finally {
  for (const p of load) p.kill("SIGKILL");
  if (app) {
    const left = sessionProcesses(app.home);
    await app.stop();
    // The run's programs outlive the window (a job ends with the process, its tools do not).
    for (const p of left) {
      try {
        process.kill(p.pid, "SIGKILL");
      } catch {
        // already gone
      }
    }
  }
  sync.stop();
  await account.close();
  xvfb.kill("SIGTERM");
}
