// Media made at test time: a lecture recording with speech and a small PDF deck.
import { execFileSync } from "node:child_process";
import { writeFileSync, mkdirSync, symlinkSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const STANDINS = resolve(dirname(fileURLToPath(import.meta.url)), "../../standins");

// A renderer folder laid out as its npm install lays it out, with the renderer stand-in as its
// entry (tests/standins/fake_hyperframes.mjs: real videos of the composition's length, without
// the browser). Returns the folder, for VT_HYPERFRAMES_DIR.
export function rendererStandIn(dir) {
  const bin = join(dir, "node_modules", ".bin");
  mkdirSync(bin, { recursive: true });
  symlinkSync(join(STANDINS, "fake_hyperframes.mjs"), join(bin, "hyperframes"));
  return dir;
}

// A PDF with one page per colour (each a filled page with a darker band), 16:9 pages.
export function writePdf(file, colours) {
  const objects = [];
  const add = (text) => objects.push(text) && objects.length;
  const catalog = add(null);
  const pages = add(null);
  const kids = [];
  for (const [r, g, b] of colours) {
    const content = `${r} ${g} ${b} rg 0 0 960 540 re f 0.1 0.1 0.1 rg 60 380 840 80 re f 0.9 0.9 0.9 rg 60 80 500 200 re f`;
    const stream = add(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
    kids.push(add(`<< /Type /Page /Parent ${pages} 0 R /MediaBox [0 0 960 540] /Contents ${stream} 0 R /Resources << >> >>`));
  }
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${pages} 0 R >>`;
  objects[pages - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(" ")}] /Count ${kids.length} >>`;
  let out = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(out));
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out);
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += `${String(o).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  writeFileSync(file, out, "latin1");
}

const WORDS = ["signal", "system", "filter", "sample", "energy", "phase", "spectrum", "noise",
  "transform", "window", "linear", "delay"];

// A recording of spoken sentences, each followed by a silence, over ffmpeg's moving test
// picture (640x360, 24 fps, H.264 with AAC audio); `sentences` of about 2.5 s each. The picture
// changes every fourth frame, so a sub-frame offset between a cut clip and the recording keeps
// their similarity well above the verification's threshold.
export function writeLecture(file, sentences, workDir, gap = 1.3) {
  mkdirSync(workDir, { recursive: true });
  const args = ["-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=6,fps=24"];
  let graph = "";
  let concat = "";
  for (let i = 0; i < sentences; i++) {
    const wav = join(workDir, `sentence-${i}.wav`);
    // No punctuation, so that no pause falls inside a sentence.
    let text = `part ${i + 1}`;
    for (let w = 0; w < 3 + (i % 4); w++) text += " " + WORDS[(i * 5 + w) % WORDS.length];
    execFileSync("espeak-ng", ["-s", "190", "-w", wav, text]);
    args.push("-i", wav);
    graph += `[${i + 1}:a]aresample=48000,apad=pad_dur=${gap}[a${i}];`;
    concat += `[a${i}]`;
  }
  graph += `${concat}concat=n=${sentences}:v=0:a=1[a]`;
  args.push("-filter_complex", graph, "-map", "0:v", "-map", "[a]", "-shortest",
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", file);
  execFileSync("ffmpeg", args);
  const probe = execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file]);
  return Number(probe.toString().trim());
}
