// Connection settings and sign-in off the main road, typed key by key in the real window: a
// malformed address is refused and a stored one leads to the settings screen with its error; a
// sign-in without settings shows its error and frees the button; a late sign-in answer is
// dropped; a stored session survives a restart; a failed sign-out is shown and changes nothing.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startAccountService } from "./account_service.mjs";
import { startApp, byText, typeInto, typeSettings, signIn, topBar, clearField, press } from "./harness.mjs";
import { sleep } from "./webdriver.mjs";

const EMAIL = "lecturer@example.edu";
const PASSWORD = "correct horse battery";
const GATEWAY = "http://127.0.0.1:9";
let account, app, s;

const stored = () =>
  s.execute("return ['vt.supabaseUrl','vt.supabaseAnonKey','vt.gatewayUrl'].map(k => localStorage.getItem(k))");
const errorBox = async () => s.text(await s.waitFor("//div[@class='error']"));

before(async () => {
  account = await startAccountService({ users: { [EMAIL]: PASSWORD } });
  app = await startApp("settings-auth");
  s = app.session;
});

after(async () => {
  if (app) await app.stop();
  if (account) await account.close();
});

const focused = () => s.execute("return document.activeElement?.id ?? null");

test("a malformed address is refused on Save and nothing is stored", async () => {
  await s.waitFor(byText("h1", "Connection settings"));
  assert.equal(await focused(), "setting-supabaseUrl");
  await typeSettings(s, { supabaseUrl: "project.example.co", anonKey: "anon", gatewayUrl: "api example" });
  const save = await s.find("xpath", byText("button", "Save"));
  assert.equal(await s.property(save, "disabled"), false);
  await s.click(save);
  assert.equal(
    await errorBox(),
    "Invalid supabaseUrl: Must be a valid HTTP or HTTPS URL.\nInvalid gatewayUrl: Must be a valid HTTP or HTTPS URL.",
  );
  assert.deepEqual(await stored(), [null, null, null]);
  // The typed values stay for correcting.
  const values = await s.execute("return [...document.querySelectorAll('.card input')].map(i => i.value)");
  assert.deepEqual(values, ["project.example.co", "anon", "api example"]);
  await app.shot("settings-malformed-refused");
});

test("a malformed address stored by an earlier version leads to the settings screen with the error", async () => {
  // What the earlier "Save" let through; the page is then started again.
  await s.execute(
    "localStorage.setItem('vt.supabaseUrl', 'htps//broken'); localStorage.setItem('vt.supabaseAnonKey', 'k');" +
      "localStorage.setItem('vt.gatewayUrl', 'https://gw.example'); location.reload();",
  );
  await s.waitFor(byText("h1", "Connection settings"));
  assert.equal(await errorBox(), "Invalid supabaseUrl: Must be a valid HTTP or HTTPS URL.");
  assert.equal(await topBar(s), "Settings");
  await app.shot("settings-stored-malformed");
  // It stays so after a restart: never a blank page.
  await app.restart();
  s = app.session;
  await s.waitFor(byText("h1", "Connection settings"));
  assert.equal(await errorBox(), "Invalid supabaseUrl: Must be a valid HTTP or HTTPS URL.");
});

test("sign-in without usable settings shows the error and enables the button again", async () => {
  // Empty settings, then Back -> setup -> Continue -> sign-in.
  await s.execute("localStorage.clear(); window.__before = true; location.reload();");
  // The settings screen of the reloaded page, not of the one being unloaded.
  await s.waitUntil("return !window.__before && document.querySelector('h1')?.textContent === 'Connection settings'");
  await s.click(await s.find("xpath", byText("button", "Back")));
  await s.click(await s.waitFor(byText("button", "Continue")));
  await s.waitFor(byText("h1", "Sign in"));
  assert.equal(await focused(), "auth-email");
  await signIn(s, EMAIL, PASSWORD);
  assert.equal(await errorBox(), "supabaseUrl is required.");
  const button = await s.find("xpath", byText("button", "Sign in"));
  assert.equal(await s.property(button, "disabled"), false);
  await app.shot("auth-without-settings");
});

test("settings typed key by key are saved with Enter; a sign-in answer after leaving the screen is dropped", async () => {
  await s.click(await s.find("xpath", "//a[normalize-space(.)='Settings']"));
  await s.waitFor(byText("h1", "Connection settings"));
  await typeSettings(s, { supabaseUrl: `  ${account.url} `, anonKey: "stand-in-anon-key", gatewayUrl: GATEWAY });
  await press(s, "Enter");
  await s.waitFor(byText("h1", "Sign in"));
  assert.deepEqual(await stored(), [account.url, "stand-in-anon-key", GATEWAY]);

  account.state.delays["/auth/v1/token"] = 1500;
  const answered = account.state.answered.length;
  await signIn(s, EMAIL, PASSWORD);
  await s.click(await s.find("xpath", "//a[normalize-space(.)='Settings']"));
  await s.waitFor(byText("h1", "Connection settings"));
  const fields = await s.findAll("css selector", ".card input");
  await clearField(s, fields[2]);
  await typeInto(s, fields[2], "http://typing.example");
  // The answer arrives while the user types on the settings screen: nothing moves.
  while (!account.state.answered.slice(answered).includes("/auth/v1/token")) await sleep(100);
  await sleep(700);
  assert.equal(await s.text(await s.find("css selector", "h1")), "Connection settings");
  assert.equal(await s.execute("return document.querySelectorAll('.card input')[2].value"), "http://typing.example");
  // The session itself is kept, as every session change is: the top bar shows the user.
  assert.equal(await topBar(s), `${EMAIL} · Sign out · Settings`);
  await app.shot("auth-late-answer-dropped");
  delete account.state.delays["/auth/v1/token"];
});

test("a restart with a stored session goes straight to the wizard", async () => {
  await app.restart();
  s = app.session;
  await s.waitFor(byText("h1", "New video"));
  assert.equal(await topBar(s), `${EMAIL} · Sign out · Settings`);
  await app.shot("restart-signed-in-wizard");
});

test("a failed sign-out is shown and keeps the user signed in, also after a restart", async () => {
  account.state.failures["/auth/v1/logout"] = { status: 429, msg: "Request rate limit reached" };
  await s.click(await s.find("xpath", "//a[normalize-space(.)='Sign out']"));
  assert.equal(await errorBox(), "Request rate limit reached");
  assert.equal(await s.text(await s.find("css selector", "h1")), "New video");
  assert.equal(await topBar(s), `${EMAIL} · Sign out · Settings`);
  await app.shot("sign-out-failed");
  await app.restart();
  s = app.session;
  await s.waitFor(byText("h1", "New video"));

  delete account.state.failures["/auth/v1/logout"];
  await s.click(await s.find("xpath", "//a[normalize-space(.)='Sign out']"));
  await s.waitFor(byText("h1", "Sign in"));
  assert.equal(await topBar(s), "Settings");
  await app.restart();
  s = app.session;
  await s.waitFor(byText("h1", "Sign in"));
  await app.shot("sign-out-done-after-restart");
});

test("sign-in and account creation the service cannot answer say what failed in words", async () => {
  const cases = [
    { mode: null, path: "/auth/v1/token", failure: { status: 502, msg: "bad gateway" }, text: "Sign-in failed: the account service answered with status 502." },
    { mode: "New? Create account", path: "/auth/v1/signup", failure: { status: 500, msg: "boom" }, text: "Account creation failed: the account service answered with status 500." },
    // An answer the service gives in words is shown unchanged.
    { mode: null, path: "/auth/v1/signup", failure: { status: 429, msg: "Email rate limit exceeded" }, text: "Email rate limit exceeded" },
  ];
  for (const c of cases) {
    if (c.mode) await s.click(await s.find("xpath", byText("button", c.mode)));
    account.state.failures[c.path] = c.failure;
    const button = c.path === "/auth/v1/token" ? "Sign in" : "Sign up";
    await signIn(s, "someone@example.edu", "long enough password", button);
    const shown = await s.waitUntil("return document.querySelector('.error')?.textContent === arguments[0] || null", 20000, [c.text])
      .catch(async () => s.execute("return document.querySelector('.error')?.textContent"));
    assert.equal(shown === true ? c.text : shown, c.text);
    delete account.state.failures[c.path];
  }
  await app.shot("auth-service-failures-in-words");
});
