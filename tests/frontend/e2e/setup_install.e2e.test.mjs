// The first-run setup while a loopback download runs: live per-component messages and pulsing
// dots, and one installation at a time across screens (Settings -> Back shows the running one
// instead of offering a second).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { startAccountService } from "./account_service.mjs";
import { startApp, byText, typeSettings, saveSettings, pdfiumArchive } from "./harness.mjs";

let account, app, s, release;
const rows = () => s.execute(
  "return [...document.querySelectorAll('.stage-list li')].map(li => ({text: li.textContent, dot: li.querySelector('.dot').className}))",
);
const downloads = () => account.state.requests.filter((r) => r.path === "/files/pdfium-linux-x64.tgz").length;

before(async () => {
  const gate = new Promise((r) => (release = r));
  account = await startAccountService();
  app = await startApp("setup-install", {
    pdfium: false,
    env: { VT_PDFIUM_URL: `${account.url}/files/pdfium-linux-x64.tgz` },
  });
  account.state.files["pdfium-linux-x64.tgz"] = { body: pdfiumArchive(app.work), gate };
  s = app.session;
});

after(async () => {
  if (release) release();
  if (app) await app.stop();
  if (account) await account.close();
});

test("while the download runs: the missing component pulses with its latest message", async () => {
  await s.waitFor(byText("h1", "Connection settings"));
  await typeSettings(s, { supabaseUrl: account.url, anonKey: "anon", gatewayUrl: "http://127.0.0.1:9" });
  await s.click(await saveSettings(s, byText("button", "Download & install")));
  const installing = await s.waitFor(byText("button", "Installing…"));
  assert.equal(await s.property(installing, "disabled"), true);
  // The half-sent archive keeps the installation running; its progress reaches the row.
  await s.waitUntil(
    "return [...document.querySelectorAll('.stage-list li')][3].textContent.startsWith('Slide reader (PDF engine) — ')",
  );
  const list = await rows();
  assert.equal(list[3].dot, "dot active");
  for (const i of [0, 1, 2, 4]) {
    assert.equal(list[i].dot, "dot done");
    assert.ok(list[i].text.endsWith(" ✓") && !list[i].text.includes(" — "), list[i].text);
  }
  // The dot pulses: its animation runs, repeated for ever.
  const pulse = await s.execute(`
    const dot = document.querySelectorAll('.stage-list .dot')[3];
    return dot.getAnimations().map(a => ({name: a.animationName, state: a.playState, iterations: a.effect.getTiming().iterations}));`);
  assert.deepEqual(pulse, [{ name: "pulse", state: "running", iterations: null }]);
  await app.shot("setup-installing-live");
});

test("Settings -> Back during the installation shows it running and offers no second one", async () => {
  const message = (await rows())[3].text;
  await s.click(await s.find("xpath", "//a[normalize-space(.)='Settings']"));
  await s.waitFor(byText("h1", "Connection settings"));
  await s.click(await s.find("xpath", byText("button", "Back")));
  const button = await s.waitFor(byText("button", "Installing…"));
  // The row shows its latest message again at once, though the paused download sends no more.
  await s.waitUntil("return document.querySelectorAll('.stage-list li').length === 5");
  assert.equal((await rows())[3].text, message);
  assert.equal(await s.property(button, "disabled"), true);
  assert.equal(
    await s.execute("return [...document.querySelectorAll('button')].some(b => b.textContent === 'Download & install')"),
    false,
  );
  await s.click(button); // a click on the disabled button starts nothing
  await s.waitUntil("return document.querySelectorAll('.stage-list li').length === 5");
  assert.equal((await rows())[3].dot, "dot active");
  assert.equal(downloads(), 1);
  await app.shot("setup-installing-after-back");

  // The download finishes: the installation ends, the setup moves on to sign-in.
  release();
  await s.waitFor(byText("h1", "Sign in"), 60000);
  assert.equal(downloads(), 1);
  assert.ok(existsSync(join(app.env.VT_RUNTIME_DIR, "pdfium", "libpdfium.so")));
});
