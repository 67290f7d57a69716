// A small W3C WebDriver client over fetch, and the launcher of WebKitWebDriver with the
// application under automation.
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { writeFileSync } from "node:fs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.once("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class WebDriverError extends Error {}

// Starts WebKitWebDriver on a free loopback port; `env` is the application's environment.
export async function startDriver({ driver = "/usr/bin/WebKitWebDriver", env, log }) {
  const port = await freePort();
  const proc = spawn(driver, [`--port=${port}`, "--host=127.0.0.1"], {
    env,
    stdio: ["ignore", "pipe", "pipe"],
  });
  const lines = [];
  const keep = (chunk) => {
    lines.push(chunk.toString());
    if (log) log(chunk.toString());
  };
  proc.stdout.on("data", keep);
  proc.stderr.on("data", keep);
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      const r = await fetch(`${base}/status`);
      if (r.ok) break;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  return {
    base,
    output: () => lines.join(""),
    stop: () =>
      new Promise((resolve) => {
        if (proc.exitCode !== null) return resolve();
        proc.once("exit", () => resolve());
        proc.kill("SIGTERM");
      }),
  };
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, binary, args) {
    const answer = await request(base, "POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } },
    });
    return new Session(base, answer.sessionId);
  }

  cmd(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  async delete() {
    try {
      await this.cmd("DELETE", "");
    } catch {
      // the application may already be gone
    }
  }

  async find(using, value) {
    const el = await this.cmd("POST", "/element", { using, value });
    return el[ELEMENT];
  }

  async findAll(using, value) {
    const els = await this.cmd("POST", "/elements", { using, value });
    return els.map((e) => e[ELEMENT]);
  }

  // Waits until an element matching the XPath exists; returns its id.
  async waitFor(xpath, timeoutMs = 20000) {
    const end = Date.now() + timeoutMs;
    let last;
    while (Date.now() < end) {
      try {
        return await this.find("xpath", xpath);
      } catch (e) {
        // A missing element, or a page being replaced (a reload unloads the frame the search ran
        // in), is waited for; a lost session (the application crashed) ends the wait at once.
        if (!/no such element|no such frame/.test(e.message)) throw e;
        last = e;
      }
      await sleep(150);
    }
    throw new WebDriverError(`no element ${xpath} after ${timeoutMs} ms: ${last?.message}`);
  }

  // Waits until the script's result is truthy; returns it.
  async waitUntil(script, timeoutMs = 20000, args = []) {
    const end = Date.now() + timeoutMs;
    let value;
    while (Date.now() < end) {
      value = await this.execute(script, args);
      if (value) return value;
      await sleep(200);
    }
    throw new WebDriverError(`condition not met after ${timeoutMs} ms: ${script} (last ${JSON.stringify(value)})`);
  }

  click(el) {
    return this.cmd("POST", `/element/${el}/click`, {});
  }

  async type(el, text) {
    await this.cmd("POST", `/element/${el}/clear`, {});
    return this.cmd("POST", `/element/${el}/value`, { text });
  }

  text(el) {
    return this.cmd("GET", `/element/${el}/text`);
  }

  property(el, name) {
    return this.cmd("GET", `/element/${el}/property/${name}`);
  }

  execute(script, args = []) {
    return this.cmd("POST", "/execute/sync", { script, args });
  }

  executeAsync(script, args = []) {
    return this.cmd("POST", "/execute/async", { script, args });
  }

  async screenshot(file) {
    const data = await this.cmd("GET", "/screenshot");
    writeFileSync(file, Buffer.from(data, "base64"));
  }

  title() {
    return this.cmd("GET", "/title");
  }

  windowRect() {
    return this.cmd("GET", "/window/rect");
  }

  setWindowRect(rect) {
    return this.cmd("POST", "/window/rect", rect);
  }
}

async function request(base, method, path, body) {
  const r = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await r.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    throw new WebDriverError(`${method} ${path}: ${r.status} ${text}`);
  }
  if (!r.ok || (json.value && json.value.error)) {
    throw new WebDriverError(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
  }
  return json.value;
}
