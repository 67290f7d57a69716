// Loads a composition page in headless Chromium, seeks its "main" timeline to given moments and
// saves a 1920x1080 screenshot of each. Talks to the browser over the DevTools pipe (fds 3, 4).
//
// node browser_driver.mjs <browser> <page-url> <out-dir> <name>=<seconds> ...
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [browser, pageUrl, outDir, ...moments] = process.argv.slice(2);
const began = Date.now();
const profile = mkdtempSync(join(tmpdir(), "vt-chromium-"));
const chromium = spawn(
  browser,
  [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-background-networking",
    "--no-first-run",
    "--disable-component-update",
    "--disable-sync",
    "--autoplay-policy=no-user-gesture-required",
    "--hide-scrollbars",
    "--window-size=1920,1080",
    `--user-data-dir=${profile}`,
    "--remote-debugging-pipe",
    "about:blank",
  ],
  { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] },
);

const toBrowser = chromium.stdio[3];
const fromBrowser = chromium.stdio[4];
let nextId = 1;
const pending = new Map();
const waiters = [];
let buffered = Buffer.alloc(0);
fromBrowser.on("data", (chunk) => {
  buffered = Buffer.concat([buffered, chunk]);
  for (let end = buffered.indexOf(0); end >= 0; end = buffered.indexOf(0)) {
    const message = JSON.parse(buffered.subarray(0, end).toString("utf8"));
    buffered = buffered.subarray(end + 1);
    if (message.id && pending.has(message.id)) {
      const { resolve, reject } = pending.get(message.id);
      pending.delete(message.id);
      if (message.error) reject(new Error(JSON.stringify(message.error)));
      else resolve(message.result);
    } else if (message.method) {
      for (const w of waiters.splice(0)) w(message);
    }
  }
});

function send(method, params = {}, sessionId = undefined) {
  const id = nextId++;
  const message = { id, method, params };
  if (sessionId) message.sessionId = sessionId;
  toBrowser.write(JSON.stringify(message) + "\0");
  return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
}

async function evaluate(session, expression) {
  const result = await send(
    "Runtime.evaluate",
    { expression, awaitPromise: true, returnByValue: true },
    session,
  );
  if (result.exceptionDetails) throw new Error(JSON.stringify(result.exceptionDetails));
  return result.result.value;
}

// What the renderer does for each frame at time t: the root is the data-width x data-height
// canvas, a timed element shows over [start, start + duration), a video shows its frame at
// t - start + media-start, and the paused timeline is seeked to t.
const PRESENT = `window.__present = async (t) => {
  const root = document.querySelector("[data-composition-id]");
  root.style.width = root.dataset.width + "px";
  root.style.height = root.dataset.height + "px";
  const seeks = [];
  for (const el of root.querySelectorAll("[data-start][data-duration]")) {
    const start = Number(el.dataset.start);
    const shown = t >= start && t < start + Number(el.dataset.duration);
    el.style.visibility = shown ? "" : "hidden";
    if (el.tagName === "VIDEO" && shown) {
      const at = Math.min(t - start + Number(el.dataset.mediaStart || 0), el.duration - 0.05);
      if (Math.abs(el.currentTime - at) > 0.001) {
        seeks.push(new Promise((resolve) => {
          el.addEventListener("seeked", resolve, { once: true });
          setTimeout(resolve, 5000);
        }));
        el.currentTime = at;
      }
    }
  }
  await Promise.all(seeks);
  window.__timelines["main"].seek(t, false);
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  return true;
}`;

async function main() {
  const { targetId } = await send("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
  await send("Page.enable", {}, sessionId);
  await send(
    "Emulation.setDeviceMetricsOverride",
    { width: 1920, height: 1080, deviceScaleFactor: 1, mobile: false },
    sessionId,
  );
  await send("Page.navigate", { url: pageUrl }, sessionId);
  // The page is ready when GSAP built the timeline and both videos have a frame to show.
  const state = await evaluate(
    sessionId,
    `new Promise((resolve) => {
      const started = Date.now();
      const poll = () => {
        const videos = [...document.querySelectorAll("video")];
        const ready = document.readyState === "complete" && window.__timelines &&
          window.__timelines["main"] && videos.every((v) => v.readyState >= 2);
        if (ready || Date.now() - started > 20000) {
          resolve({
            timeline: !!(window.__timelines && window.__timelines["main"]),
            duration: window.__timelines && window.__timelines["main"] ?
              window.__timelines["main"].duration() : null,
            videos: videos.map((v) => ({ id: v.id, readyState: v.readyState,
                                         error: v.error && v.error.code })),
            images: [...document.images].map((i) => ({ id: i.id, loaded: i.complete && i.naturalWidth > 0 })),
          });
        } else {
          setTimeout(poll, 50);
        }
      };
      poll();
    })`,
  );
  console.log(JSON.stringify({ state, at_ms: Date.now() - began }));
  if (!state.timeline) throw new Error("the page has no timeline \"main\"");
  await evaluate(sessionId, PRESENT);

  for (const moment of moments) {
    const [name, seconds] = moment.split("=");
    await evaluate(sessionId, `window.__present(${Number(seconds)})`);
    const shot = await send("Page.captureScreenshot", { format: "png" }, sessionId);
    writeFileSync(join(outDir, `${name}.png`), Buffer.from(shot.data, "base64"));
    console.log(JSON.stringify({ shot: name, seconds: Number(seconds), at_ms: Date.now() - began }));
  }
}

let status = 0;
try {
  await main();
} catch (error) {
  console.error(String(error && error.stack ? error.stack : error));
  status = 1;
}
try {
  await Promise.race([send("Browser.close"), new Promise((r) => setTimeout(r, 3000))]);
} catch {}
const exited = new Promise((resolve) => chromium.once("exit", resolve));
if (chromium.exitCode === null) chromium.kill();
await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
try {
  rmSync(profile, { recursive: true, force: true, maxRetries: 5 });
} catch {}
process.exit(status);
