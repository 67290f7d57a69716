// Stands in for the HyperFrames renderer's command line:
//   node fake_hyperframes.mjs render [--gpu] [--browser-gpu] [--quality Q] --fps N --output FILE
// run in the composition folder. Reads the composition's length and size from index.html's root
// element and writes a real H.264 video of that length at the given rate with ffmpeg (`FFMPEG`,
// else `ffmpeg` on the PATH), tagged bt709 as the renderer tags its output, while printing the
// renderer's kinds of output lines: bar lines redrawn with carriage returns, "@hf-progress"
// machine lines and "[INFO]" trace lines.
//
// VT_FAKE_RENDERER_MODE: "fail" prints an error and exits 1; "no-output" exits 0 without
// writing; VT_FAKE_RENDERER_LOG names a file that gets one line of arguments per run.
// VT_FAKE_RENDERER_FPS paces the capture at that many frames a second, reported every 250 ms in
// the renderer's own non-terminal forms (a bar of block characters with the whole render's
// percentage, "@hf-progress" with `pct`); VT_FAKE_RENDERER_TIMES then names a file that gets
// "{done} {milliseconds since the epoch}" for every report, when its lines have been written.
import { spawnSync } from "node:child_process";
import { appendFileSync, readFileSync } from "node:fs";

const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
};
if (process.env.VT_FAKE_RENDERER_LOG) {
  appendFileSync(process.env.VT_FAKE_RENDERER_LOG, JSON.stringify({ cwd: process.cwd(), args }) + "\n");
}
if (args[0] !== "render" || !option("--output") || !option("--fps")) {
  console.error("usage: hyperframes render --fps N --output FILE");
  process.exit(2);
}
const fps = Number(option("--fps"));
const output = option("--output");

const page = readFileSync("index.html", "utf8");
const root = page.match(/<div id="root"[^>]*>/);
const attr = (name) => Number(root && (root[0].match(new RegExp(`${name}="([^"]*)"`)) || [])[1]);
const duration = attr("data-duration");
const [width, height] = [attr("data-width") || 1920, attr("data-height") || 1080];
if (!(duration > 0)) {
  console.error("[ERROR] index.html has no composition root with a duration");
  process.exit(1);
}

const frames = Math.round(duration * fps);
console.log(`[INFO] Composition main: ${width}x${height}, ${duration}s, ${frames} frames at ${fps} fps`);
const step = (code, done) => {
  const pct = Math.floor((done / frames) * 100);
  process.stdout.write(`\r  ${pct}%  Streaming frame ${done}/${frames} (1 worker)`);
  console.log(`\n@hf-progress ${JSON.stringify({ code, done, total: frames })}`);
};
step("capture", 0);

// The renderer's own report: its bar (25 block characters) and its machine line.
const report = (code, done, total, pct, text) => {
  const filled = Math.floor(pct / 4);
  console.log(`  ${"\u2588".repeat(filled)}${"\u2591".repeat(25 - filled)}  ${pct}%  ${text}`);
  console.log(`@hf-progress ${JSON.stringify({ code, done, total, pct })}`);
};
const pace = Number(process.env.VT_FAKE_RENDERER_FPS);
if (pace > 0) {
  const started = Date.now();
  for (let done = 0; done < frames; ) {
    await new Promise((r) => setTimeout(r, 250));
    done = Math.min(frames, Math.floor(((Date.now() - started) / 1000) * pace));
    const pct = Math.round(25 + (55 * done) / frames);
    report("capture", done, frames, pct, `Streaming frame ${done}/${frames} (1 workers)`);
    if (process.env.VT_FAKE_RENDERER_TIMES) {
      appendFileSync(process.env.VT_FAKE_RENDERER_TIMES, `${done} ${Date.now()}\n`);
    }
  }
}

if (process.env.VT_FAKE_RENDERER_MODE === "fail") {
  console.error("[ERROR] Browser exited unexpectedly");
  process.exit(1);
}
if (process.env.VT_FAKE_RENDERER_MODE === "no-output") {
  step("capture", frames);
  console.log("[INFO] Render complete");
  process.exit(0);
}

const ffmpeg = process.env.FFMPEG || "ffmpeg";
const encode = spawnSync(
  ffmpeg,
  ["-loglevel", "error", "-y", "-f", "lavfi",
    "-i", `color=c=0x1e2a3a:s=${width}x${height}:r=${fps}`, "-frames:v", String(frames),
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
    "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", output],
  { stdio: ["ignore", "inherit", "inherit"] },
);
if (encode.status !== 0) {
  console.error(`[ERROR] encoder failed (${encode.error ? encode.error.message : `status ${encode.status}`})`);
  process.exit(1);
}
step("capture", frames);
step("encode", frames);
if (pace > 0) report("assemble", Math.round(duration), Math.round(duration), 99, "Assembling final video");
console.log(`[INFO] Render complete: ${output}`);
