// The application under WebKitWebDriver for the window tests: a private home, the stand-ins'
// environment, the app started (and restarted) through one driver, key presses sent one key at
// a time, screenshots into the artifacts folder.
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { tmpdir } from "node:os";
import { startDriver, Session, sleep } from "./webdriver.mjs";
import { rendererStandIn } from "./fixtures.mjs";

const HERE = dirname(fileURLToPath(import.meta.url));
export const ROOT = resolve(HERE, "../../..");
export const APP = process.env.VANTOREL_BIN || join(ROOT, "build/shell/vantorel");
export const RUNTIME = process.env.VT_TEST_RUNTIME || join(ROOT, ".runtime");
export const ARTIFACTS = process.env.VT_TEST_ARTIFACTS_DIR || join(ROOT, "tests/artifacts/shell");
// The slide-sync stand-in on a free port: its address, the requests it has had, and stop().
export function startSyncService() {
  return new Promise((resolvePort, reject) => {
    const proc = spawn("python3", [join(ROOT, "tests/standins/sync_service.py"), "--port", "0"], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    proc.once("error", reject);
    proc.stdout.once("data", (chunk) => {
      const port = Number(chunk.toString().split("\n")[0]);
      resolvePort({
        url: `http://127.0.0.1:${port}`,
        requests: async () => (await fetch(`http://127.0.0.1:${port}/_control/requests`)).json(),
        stop: () => proc.kill("SIGTERM"),
      });
    });
  });
}

// The PDFium download as its release site serves it (lib/libpdfium.so in a .tgz), made below `work`.
export function pdfiumArchive(work) {
  const staging = join(work, "pdfium-archive");
  mkdirSync(join(staging, "lib"), { recursive: true });
  copyFileSync(join(RUNTIME, "pdfium", "libpdfium.so"), join(staging, "lib", "libpdfium.so"));
  const file = join(work, "pdfium-linux-x64.tgz");
  execFileSync("tar", ["-czf", file, "-C", staging, "lib"]);
  return readFileSync(file);
}

function xpathText(text) {
  return text.includes('"') ? `'${text}'` : `"${text}"`;
}
export const byText = (tag, text) => `//${tag}[normalize-space(.)=${xpathText(text)}]`;

// Starts WebKitWebDriver and the application in a fresh home below a folder named `name`.
// `env` adds to or overrides the environment; `pdfium: false` leaves the PDF engine missing;
// `dialogDir: true` lets the open dialog answer from the folder `picks` without asking.
export async function startApp(name, { env = {}, pdfium = true, dialogDir = false } = {}) {
  const work = join(tmpdir(), `vt-${name}-${process.pid}`);
  rmSync(work, { recursive: true, force: true });
  const home = join(work, "home");
  mkdirSync(home, { recursive: true });
  mkdirSync(ARTIFACTS, { recursive: true });
  // The caller's environment without the application's own variables, then the test's.
  const inherited = Object.fromEntries(
    Object.entries(process.env).filter(([k]) => !/^(VT_|FFMPEG$|FFPROBE$|XDG_)/.test(k)),
  );
  const full = {
    ...inherited,
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_RUNTIME_DIR: join(work, "xdg-runtime"),
    VT_RUNTIME_DIR: join(work, "runtime"),
    VT_WHISPER: join(ROOT, "tests/standins/fake_whisper.py"),
    VT_NODE: join(RUNTIME, "node/bin/node"),
    VT_HYPERFRAMES_DIR: rendererStandIn(join(work, "renderer")),
    ...(pdfium ? { VT_PDFIUM: join(RUNTIME, "pdfium") } : {}),
    ...(dialogDir ? { VT_TEST_DIALOG_DIR: join(work, "picks") } : {}),
    ...env,
  };
  for (const [k, v] of Object.entries(full)) if (v === undefined) delete full[k];
  mkdirSync(full.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  if (dialogDir) mkdirSync(full.VT_TEST_DIALOG_DIR, { recursive: true });
  const driver = await startDriver({ env: full });
  const app = {
    work,
    home,
    env: full,
    driver,
    session: await Session.create(driver.base, APP, ["--automation"]),
    // Closes the window and starts the application again with the same home.
    async restart() {
      await app.session.delete();
      await sleep(300);
      app.session = await Session.create(driver.base, APP, ["--automation"]);
    },
    async stop() {
      if (app.session) await app.session.delete();
      await driver.stop();
    },
    // The window's page once what the test saw has been painted.
    async shot(file) {
      await app.session.executeAsync(
        "const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 150)));",
      );
      await app.session.screenshot(join(ARTIFACTS, `${file}.png`));
    },
    // The whole X screen, dialogs included.
    screenShot: (file) =>
      execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-f", "x11grab", "-i", process.env.DISPLAY,
        "-frames:v", "1", join(ARTIFACTS, `${file}.png`)]),
  };
  return app;
}

const KEYS = { Backspace: "\uE003", Enter: "\uE007", Control: "\uE009", Tab: "\uE004", End: "\uE010" };

function keyActions(session, actions) {
  return session.cmd("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
}

// Presses one key (a character or a name of KEYS), with `modifier` held.
export async function press(session, key, modifier) {
  const value = KEYS[key] ?? key;
  const list = [];
  if (modifier) list.push({ type: "keyDown", value: KEYS[modifier] });
  list.push({ type: "keyDown", value }, { type: "keyUp", value });
  if (modifier) list.push({ type: "keyUp", value: KEYS[modifier] });
  await keyActions(session, list);
}

// Focuses the element by a click and types the text one key at a time, as a user does.
export async function typeInto(session, el, text) {
  await session.click(el);
  for (const ch of text) await press(session, ch);
}

// Empties the focused field as a user does: select all, then Backspace.
export async function clearField(session, el) {
  await session.click(el);
  await press(session, "a", "Control");
  await press(session, "Backspace");
}

// Waits until no element matches the XPath any more.
export async function waitGone(session, xpath, timeoutMs = 20000) {
  await session.waitUntil(
    `return !document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue`,
    timeoutMs,
    [xpath],
  );
}

// The connection settings typed into the settings screen; "Save" reloads the page.
export async function typeSettings(session, { supabaseUrl, anonKey, gatewayUrl }) {
  const fields = await session.findAll("css selector", ".card input");
  for (const [el, text] of [
    [fields[0], supabaseUrl],
    [fields[1], anonKey],
    [fields[2], gatewayUrl],
  ]) {
    await clearField(session, el);
    await typeInto(session, el, text);
  }
}

// Types the e-mail address and the password on the sign-in screen and submits.
export async function signIn(session, email, password, button = "Sign in") {
  const [e, p] = await session.findAll("css selector", "form.card input");
  await clearField(session, e);
  await typeInto(session, e, email);
  await clearField(session, p);
  await typeInto(session, p, password);
  await session.click(await session.find("xpath", byText("button", button)));
}

// "Save" on the settings screen, then the element `xpath` of the reloaded page. A reload starts
// the page anew: the web view's process parses and runs the whole bundle again, about 2 s of its
// processor time, so on a starved machine (load 35 on 8 cores) the new page took 5 to 14 s.
const RELOAD_MS = 60000;
export async function saveSettings(session, xpath) {
  await session.click(await session.find("xpath", byText("button", "Save")));
  return session.waitFor(xpath, RELOAD_MS);
}

// From the first screen to "New video": the connection settings saved, then signed in.
export async function settingsThenSignIn(session, settings, email, password) {
  await session.waitFor(byText("h1", "Connection settings"));
  await typeSettings(session, settings);
  await saveSettings(session, byText("h1", "Sign in"));
  await signIn(session, email, password);
  await session.waitFor(byText("h1", "New video"));
}

export const topBar = async (session) =>
  session.text(await session.find("css selector", ".topbar .right"));
