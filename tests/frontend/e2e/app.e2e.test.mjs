// Drives the real application window through WebKitWebDriver: connection settings, first-run
// setup with a real installation from a loopback download, sign-in against a stand-in of the
// account service, the new-video wizard with a full pipeline run, the review with the video
// played through the asset endpoint, and a re-render after a slide-timing edit. The renderer is
// its stand-in (a real video of the composition's length, made with ffmpeg): everything after
// it, the composite and the verification, runs for real.
// Run under xvfb-run; every screen is kept as a screenshot in the artifacts folder.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync, readFileSync, existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { tmpdir } from "node:os";
import { startDriver, Session, sleep } from "./webdriver.mjs";
import { startAccountService } from "./account_service.mjs";
import { writePdf, writeLecture, rendererStandIn } from "./fixtures.mjs";
import { APP, ARTIFACTS, ROOT, RUNTIME, pdfiumArchive, startSyncService } from "./harness.mjs";

// Long enough for every check of the verification (it keeps 20 s clear at both ends).
const LECTURE_SENTENCES = 20;
const RUN_TIMEOUT_MS = 40 * 60 * 1000;
const EMAIL = "lecturer@example.edu";
const PASSWORD = "correct horse battery";

const work = join(tmpdir(), `vt-e2e-${process.pid}`);
const home = join(work, "home");
const projects = join(home, "Documents", "Vantorel");
const picks = join(work, "picks");
let account, sync, driver, session, lectureSeconds;

function xpathText(text) {
  return text.includes('"') ? `'${text}'` : `"${text}"`;
}
const byText = (tag, text) => `//${tag}[normalize-space(.)=${xpathText(text)}]`;

async function shot(name) {
  await session.screenshot(join(ARTIFACTS, `${name}.png`));
}

before(async () => {
  rmSync(work, { recursive: true, force: true });
  mkdirSync(home, { recursive: true });
  mkdirSync(picks, { recursive: true });
  mkdirSync(ARTIFACTS, { recursive: true });
  lectureSeconds = writeLecture(join(picks, "Week 3 – Signals.mp4"), LECTURE_SENTENCES, join(work, "media"));
  writePdf(join(picks, "deck.pdf"), [
    [0.95, 0.95, 0.92],
    [0.2, 0.4, 0.1],
    [0.9, 0.8, 0.3],
  ]);

  account = await startAccountService({
    users: { [EMAIL]: PASSWORD },
    files: {
      // The first download fails, the retry gets the archive.
      "pdfium-linux-x64.tgz": [{ status: 404, body: "gone" }, { body: pdfiumArchive(work) }],
    },
  });
  sync = await startSyncService();

  // The caller's environment without the application's own variables, then the test's.
  const inherited = Object.fromEntries(
    Object.entries(process.env).filter(([k]) => !/^(VT_|FFMPEG$|FFPROBE$|XDG_)/.test(k)),
  );
  const env = {
    ...inherited,
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_RUNTIME_DIR: process.env.XDG_RUNTIME_DIR || join(work, "xdg-runtime"),
    VT_RUNTIME_DIR: join(work, "runtime"),
    VT_WHISPER: join(ROOT, "tests/standins/fake_whisper.py"),
    VT_NODE: join(RUNTIME, "node/bin/node"),
    VT_HYPERFRAMES_DIR: rendererStandIn(join(work, "renderer")),
    VT_PDFIUM_URL: `${account.url}/files/pdfium-linux-x64.tgz`,
    VT_TEST_DIALOG_DIR: picks,
  };
  mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  driver = await startDriver({ env });
  session = await Session.create(driver.base, APP, ["--automation"]);
});

after(async () => {
  if (session) await session.delete();
  if (driver) await driver.stop();
  if (sync) sync.stop();
  if (account) await account.close();
});

test("window: title, size and the embedded page", async () => {
  await session.waitFor(byText("h1", "Connection settings"));
  assert.equal(await session.title(), "Vantorel");
  const rect = await session.windowRect();
  assert.deepEqual([rect.width, rect.height], [1180, 780]);
  // It cannot be made smaller than 960 x 640, and can grow.
  const small = await session.setWindowRect({ width: 800, height: 500 });
  assert.deepEqual([small.width, small.height], [960, 640]);
  const back = await session.setWindowRect({ width: 1180, height: 780 });
  assert.deepEqual([back.width, back.height], [1180, 780]);
  // Starting looks at neither the projects folder nor the runtime folder.
  assert.equal(existsSync(projects), false);
  assert.equal(existsSync(join(work, "runtime")), false);
  const page = await session.execute(
    "return {lang: document.documentElement.lang, root: document.body.children[0].id, " +
      "styles: [...document.styleSheets].map(s => s.href), scripts: [...document.scripts].map(s => s.src)}",
  );
  assert.equal(page.lang, "en");
  assert.equal(page.root, "root");
  assert.match(page.styles[0], /^vantorel:\/\/app\/assets\/index-[\w-]+\.css$/);
  assert.match(page.scripts[0], /^vantorel:\/\/app\/assets\/index-[\w-]+\.js$/);
});

test("settings: first start with empty settings, save stores trimmed values and reloads", async () => {
  await shot("01-settings-empty");
  const save = await session.waitFor(byText("button", "Save"));
  assert.equal(await session.property(save, "disabled"), true);
  const fields = await session.findAll("css selector", ".card input");
  assert.equal(fields.length, 3);
  await session.type(fields[0], `  ${account.url}  `);
  await session.type(fields[1], "stand-in-anon-key");
  assert.equal(await session.property(save, "disabled"), true);
  await session.type(fields[2], sync.url);
  assert.equal(await session.property(save, "disabled"), false);
  await shot("02-settings-filled");
  await session.click(save);
  // After the reload the runtime is incomplete (no PDF engine), so the setup screen shows.
  await session.waitFor(byText("h1", "First-run setup"));
  const stored = await session.execute(
    "return ['vt.supabaseUrl','vt.supabaseAnonKey','vt.gatewayUrl'].map(k => localStorage.getItem(k))",
  );
  assert.deepEqual(stored, [account.url, "stand-in-anon-key", sync.url]);
});

test("setup: lists the five components, a failed download shows its error, the retry installs", async () => {
  await session.waitUntil("return document.querySelectorAll('.stage-list li').length === 5");
  const rows = await session.execute("return [...document.querySelectorAll('.stage-list li')].map(li => li.textContent)");
  assert.deepEqual(rows, [
    "Video engine (ffmpeg) ✓",
    "Speech recognition (Whisper) ✓",
    "Render runtime (Node) ✓",
    "Slide reader (PDF engine)",
    "Video renderer (HyperFrames) ✓",
  ]);
  await shot("03-setup-missing");
  await session.click(await session.find("xpath", byText("button", "Download & install")));
  const error = await session.waitFor("//div[@class='error']");
  assert.match(await session.text(error), /404|HTTP|download/i);
  await shot("04-setup-failed");
  // The retry: live messages per component, then every row is installed and the setup moves on.
  await session.click(await session.waitFor(byText("button", "Download & install")));
  await session.waitFor(byText("h1", "Sign in"), 60000);
  assert.ok(existsSync(join(work, "runtime", "pdfium", "libpdfium.so")));
});

test("settings Back leads to the setup screen with every component installed", async () => {
  await session.click(await session.find("xpath", "//a[normalize-space(.)='Settings']"));
  await session.waitFor(byText("h1", "Connection settings"));
  await session.click(await session.find("xpath", byText("button", "Back")));
  await session.waitFor(byText("button", "Continue"));
  const rows = await session.execute("return [...document.querySelectorAll('.stage-list li')].map(li => li.textContent)");
  assert.ok(rows.length === 5 && rows.every((r) => r.endsWith(" ✓")), JSON.stringify(rows));
  await shot("05-setup-complete");
  await session.click(await session.find("xpath", byText("button", "Continue")));
  await session.waitFor(byText("h1", "Sign in"));
});

test("auth: wrong password shows the service's message; account creation shows the notice; sign-in opens the wizard", async () => {
  await shot("06-sign-in");
  const [email, password] = await session.findAll("css selector", "form.card input");
  await session.type(email, EMAIL);
  await session.type(password, "wrong password");
  await session.click(await session.find("xpath", byText("button", "Sign in")));
  const error = await session.waitFor("//div[@class='error']");
  assert.equal(await session.text(error), "Invalid login credentials");
  await shot("07-sign-in-failed");

  await session.click(await session.find("xpath", byText("button", "New? Create account")));
  await session.waitFor(byText("h1", "Create your account"));
  await session.type(email, "new.user@example.edu");
  await session.type(password, "a new password");
  await session.click(await session.find("xpath", byText("button", "Sign up")));
  const notice = await session.waitFor("//div[@class='notice']");
  assert.equal(await session.text(notice), "Check your email to confirm the account, then sign in.");
  await shot("08-sign-up-notice");

  await session.click(await session.find("xpath", byText("button", "Have an account? Sign in")));
  await session.waitFor(byText("h1", "Sign in"));
  await session.type(email, EMAIL);
  await session.type(password, PASSWORD);
  await session.click(await session.find("xpath", byText("button", "Sign in")));
  await session.waitFor(byText("h1", "New video"));
  const bar = await session.text(await session.find("css selector", ".topbar .right"));
  assert.equal(bar, `${EMAIL} · Sign out · Settings`);
});

let projectDir;

test("wizard: file pickers, choices and a full run with live stages", async () => {
  const create = await session.find("xpath", byText("button", "Create video"));
  assert.equal(await session.property(create, "disabled"), true);
  await shot("09-wizard-empty");
  const browse = await session.findAll("xpath", byText("button", "Browse…"));
  await session.click(browse[0]);
  await session.waitUntil("return document.querySelectorAll('.filepick .path')[0].textContent.endsWith('.mp4')");
  assert.equal(await session.property(create, "disabled"), true);
  await session.click(browse[1]);
  await session.waitUntil("return document.querySelectorAll('.filepick .path')[1].textContent.endsWith('deck.pdf')");
  assert.equal(await session.property(create, "disabled"), false);
  await session.execute(
    "const s = document.getElementById('wizard-quality'); s.value = 'small'; s.dispatchEvent(new Event('change', {bubbles: true}));",
  );
  await session.type(await session.find("css selector", "#wizard-header"), "CRS 210 — Signals");
  await session.type(await session.find("css selector", "#wizard-presenter"), "Dr. Ada Example");
  await shot("10-wizard-filled");

  await session.click(create);
  await session.waitFor(byText("h1", "Working…"));
  const labels = await session.execute("return [...document.querySelectorAll('.stage-list li')].map(li => li.textContent)");
  assert.deepEqual(labels, [
    "Transcribing speech",
    "Rendering slides & palette",
    "AI slide sync",
    "Building composition",
    "Cutting presenter clips",
    "Rendering video",
    "Compositing & audio",
    "Verifying sync",
  ]);
  // The render stage shows with earlier stages finished and a live line.
  await session.waitUntil("return document.querySelectorAll('.stage-list .dot.done').length >= 5", RUN_TIMEOUT_MS);
  const live = await session.execute("return document.querySelector('p.mono').textContent");
  assert.ok(live.length > 0 && live !== "starting…", live);
  const counter = await session.execute("return document.querySelector('p.sub .mono').textContent");
  assert.match(counter, /^\d\d:\d\d$/);
  assert.notEqual(counter, "00:00");
  await shot("11-running");

  await session.waitFor(byText("h1", "Review"), RUN_TIMEOUT_MS);
  const requests = await sync.requests();
  assert.equal(requests.length, 1);
  const auth = requests[0].headers.find(([k]) => k.toLowerCase() === "authorization");
  assert.match(auth[1], /^Bearer ey/);
});

test("review: verdict, the video plays and seeks through the asset endpoint, the slide rows", async () => {
  const finalPath = await session.execute("return document.querySelector('.card .mono').textContent");
  assert.ok(finalPath.startsWith(projects + "/Week 3 – Signals-"), finalPath);
  projectDir = finalPath.slice(0, finalPath.indexOf("/hf/"));
  const video = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const v = document.querySelector('video');
    const fail = () => done({error: v.error && v.error.code, src: v.src});
    v.addEventListener('error', fail);
    const seek = () => { v.addEventListener('seeked', () => done({src: v.src, duration: v.duration, time: v.currentTime}), {once: true}); v.currentTime = 40; };
    if (v.readyState >= 1) seek(); else v.addEventListener('loadedmetadata', seek, {once: true});
    setTimeout(() => done({timeout: true, state: v.readyState, src: v.src}), 30000);
  `);
  assert.equal(video.error, undefined, JSON.stringify(video));
  assert.match(video.src, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{64}\/%2F/);
  // The finished video is the intro followed by the whole recording.
  const finalSeconds = Number(execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", finalPath]).toString());
  assert.ok(finalSeconds > lectureSeconds, `${finalSeconds} ${lectureSeconds}`);
  assert.ok(Math.abs(video.duration - finalSeconds) < 0.5, JSON.stringify(video));
  assert.ok(Math.abs(video.time - 40) < 0.5, JSON.stringify(video));
  const played = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const v = document.querySelector('video');
    v.muted = true;
    const t0 = v.currentTime;
    v.play().then(() => setTimeout(() => { v.pause(); done(v.currentTime - t0); }, 1500), e => done('play failed: ' + e));
  `);
  assert.ok(typeof played === "number" && played > 0.3, String(played));

  const rows = await session.execute(`return [...document.querySelectorAll('.timeline-row')].map(r => ({
    text: r.querySelector('span').textContent, value: r.querySelector('input').value,
    img: r.querySelector('img').src, loaded: r.querySelector('img').naturalWidth > 0 }))`);
  assert.equal(rows.length, 2); // the title slide has no row
  assert.deepEqual(rows.map((r) => r.text), ["Slide 2", "Slide 3"]);
  for (const r of rows) assert.ok(r.loaded, r.img);
  await shot("12-review");
  const verdict = await session.execute("const n = document.querySelector('.notice, .error'); return n && {cls: n.className, text: n.textContent}");
  assert.equal(verdict.cls, "notice", verdict.text);
  assert.match(verdict.text, /^Sync verification: PASS/);
  const details = await session.execute("return document.querySelector('.notice .mono').innerHTML.split('<br>').length");
  assert.equal(details, 3); // audio, side presence and side similarity

});

test("re-render: an edited start is written back and the stages restart from the composition", async () => {
  const input = (await session.findAll("css selector", ".timeline-row input"))[1];
  await session.type(input, "31.25");
  // The first drawing of the running step, recorded as it appears.
  await session.execute(`
    window.__firstRunning = null;
    const note = () => {
      const h = document.querySelector('h1');
      if (window.__firstRunning || !h || h.textContent !== 'Working…') return;
      window.__firstRunning = {
        done: document.querySelectorAll('.stage-list .dot.done').length,
        active: [...document.querySelectorAll('.stage-list li')].findIndex(li => li.querySelector('.dot.active')),
        counter: document.querySelector('p.sub .mono').textContent,
      };
    };
    new MutationObserver(note).observe(document.body, {subtree: true, childList: true, characterData: true});
  `);
  await session.click(await session.find("xpath", byText("button", "Apply timing & re-render")));
  await session.waitFor(byText("h1", "Working…"));
  const start = await session.waitUntil("return window.__firstRunning");
  assert.equal(start.done, 3);
  assert.equal(start.active, 3);
  assert.equal(start.counter, "00:00");
  await shot("13-rerender-running");
  const mapping = JSON.parse(readFileSync(join(projectDir, "work", "mapping.json"), "utf8"));
  const slide3 = mapping.slides.find((s) => s.index === 3);
  assert.equal(slide3.start, 31.25);
  assert.equal(mapping.slides.find((s) => s.index === 1).role, "title");

  await session.waitFor(byText("h1", "Review"), RUN_TIMEOUT_MS);
  assert.equal((await sync.requests()).length, 1); // no new sync request
  const value = await session.execute("return document.querySelectorAll('.timeline-row input')[1].value");
  assert.equal(value, "31.25");
  await shot("14-review-after-rerender");
});

test("new video keeps the form; sign out leads to the sign-in screen", async () => {
  await session.click(await session.find("xpath", byText("button", "New video")));
  await session.waitFor(byText("h1", "New video"));
  const paths = await session.execute("return [...document.querySelectorAll('.filepick .path')].map(p => p.textContent)");
  assert.ok(paths[0].endsWith("Week 3 – Signals.mp4") && paths[1].endsWith("deck.pdf"), JSON.stringify(paths));
  assert.equal(await session.execute("return document.getElementById('wizard-header').value"), "CRS 210 — Signals");
  await shot("15-new-video-again");
  await session.click(await session.find("xpath", "//a[normalize-space(.)='Sign out']"));
  await session.waitFor(byText("h1", "Sign in"));
  const bar = await session.text(await session.find("css selector", ".topbar .right"));
  assert.equal(bar, "Settings");
});
