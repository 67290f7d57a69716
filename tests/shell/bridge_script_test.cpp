// The page-side bridge, run under Node with a stand-in for the engine's message channel.
#include "shell/bridge_script.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Runs the bridge and then `checks` (JavaScript that prints "ok" when all hold) under Node.
std::string run_in_node(const std::string& checks) {
  // Each call writes its script into a folder of its own from TempDir, so that runs do not share a
  // file.
  const vt::test::TempDir dir;
  const fs::path file = dir / "bridge-check.js";
  // The unnamed ofstream is destroyed at the end of this statement, which flushes and closes the
  // script before Node reads it. `window` is aliased to the global object so the bridge's
  // window.__VT__ lands where the checks look for it. Each posted message is parsed into `sent`,
  // and each call takes the next queued answer, rejecting when that answer is an Error. The checks
  // run inside an async function, so a failed assertion prints "failed: ..." instead of "ok".
  std::ofstream(file) << "globalThis.window = globalThis;\n"
                      << "globalThis.sent = [];\n"
                      // The engine's channel: answers every call with what the test queued.
                      << "globalThis.answers = [];\n"
                      << "globalThis.enginePost = (text) => { sent.push(JSON.parse(text)); "
                         "const a = answers.shift(); return a instanceof Error ? "
                         "Promise.reject(a) : Promise.resolve(a); };\n"
                      << vt::shell::page_bridge_script("function (t) { return enginePost(t); }",
                                                       "http://127.0.0.1:4321/tok/", "/")
                      << "\n(async () => {\n"
                      << checks << "\n})().catch(e => { console.log('failed: ' + e); });\n";
  // Node's error stream is merged into the output, so a syntax error or a failed start shows up in
  // the compared text instead of passing unseen.
  std::string command = "node " + file.string() + " 2>&1";
  std::string out;
  // When popen fails, `out` stays empty and the caller's comparison with "ok\n" fails. pclose
  // waits for Node to exit.
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

TEST(PageBridge, InvokeResolvesWithTheAnswerAndRejectsWithTheErrorText) {
  // The reply is pasted between single quotes in the JavaScript, so it must hold no quote or line
  // break. reply_text(true, {"a":[1,2]}) gives {"ok":true,"value":{"a":[1,2]}}, and the bridge
  // resolves with the value alone. A call without arguments is posted with args {}. The cyclic
  // object fails to serialise before anything is posted, so `sent` still has three entries.
  const std::string checks = R"JS(
    const assert = require('node:assert/strict');
    answers.push(')JS" + vt::shell::reply_text(true, R"({"a":[1,2]})") +
                             R"JS(');
    assert.deepEqual(await __VT__.invoke('read_mapping', { projectDir: '/p' }), { a: [1, 2] });
    assert.deepEqual(sent[0], { cmd: 'read_mapping', args: { projectDir: '/p' } });

    answers.push(JSON.stringify({ ok: false, error: 'cannot open PDF x: "quoted"\nsecond line' }));
    await assert.rejects(__VT__.invoke('run_pipeline', {}), (e) => e === 'cannot open PDF x: "quoted"\nsecond line');

    answers.push(new Error('channel closed'));
    await assert.rejects(__VT__.invoke('runtime_status'), (e) => e === 'channel closed');
    assert.deepEqual(sent[2], { cmd: 'runtime_status', args: {} });

    const cyclic = {}; cyclic.self = cyclic;
    await assert.rejects(__VT__.invoke('write_mapping', cyclic), (e) => typeof e === 'string');
    assert.equal(sent.length, 3);
    console.log('ok');
  )JS";
  EXPECT_EQ(run_in_node(checks), "ok\n");
}

TEST(PageBridge, EventsReachEverySubscriberUntilRemoved) {
  const std::string checks =
      R"JS(
    const assert = require('node:assert/strict');
    const seen = [];
    const offA = await __VT__.listen('pipeline://progress', (p) => seen.push(['a', p.stage]));
    await __VT__.listen('pipeline://progress', () => { throw new Error('handler failed'); });
    await __VT__.listen('pipeline://progress', (p) => seen.push(['c', p.stage]));
    await __VT__.listen('runtime://progress', (p) => seen.push(['r', p.component]));
    process.on('uncaughtException', () => {});  // the failing handler's error, thrown later
    )JS" +
      vt::shell::event_delivery_script("pipeline://progress", R"({"stage":"sync","message":"m"})") +
      R"JS(
    offA();
    offA();  // removing twice is harmless
    )JS" +
      vt::shell::event_delivery_script("pipeline://progress",
                                       R"({"stage":"verify","message":"m"})") +
      vt::shell::event_delivery_script("runtime://progress",
                                       R"({"component":"node","message":"m"})") +
      vt::shell::event_delivery_script("other://event", "{}") + R"JS(
    assert.deepEqual(seen, [['a', 'sync'], ['c', 'sync'], ['c', 'verify'], ['r', 'node']]);
    console.log('ok');
  )JS";
  EXPECT_EQ(run_in_node(checks), "ok\n");
}

// convertFileSrc encodes slashes as well, so the path becomes one segment after the token prefix:
// '/' becomes %2F, a space %20, ü its two UTF-8 bytes %C3%BC, '#' %23 and '?' %3F. The assignments
// sit in try blocks because a read-only property throws in strict code and is ignored otherwise;
// either way the same object and its invoke must remain.
TEST(PageBridge, AssetUrlsEncodeTheWholePathAndTheBridgeCannotBeReplaced) {
  const std::string checks = R"JS(
    const assert = require('node:assert/strict');
    assert.equal(__VT__.convertFileSrc('/home/u/Documents/Vantorel/a b/ü#1?.mp4'),
      'http://127.0.0.1:4321/tok/%2Fhome%2Fu%2FDocuments%2FVantorel%2Fa%20b%2F%C3%BC%231%3F.mp4');
    assert.equal(__VT__.sep, '/');
    const before = __VT__;
    try { window.__VT__ = {}; } catch {}
    try { __VT__.invoke = null; } catch {}
    assert.equal(window.__VT__, before);
    assert.equal(typeof __VT__.invoke, 'function');
    console.log('ok');
  )JS";
  EXPECT_EQ(run_in_node(checks), "ok\n");
}

TEST(ReplyText, CarriesValueOrErrorTextSafely) {
  // A value is inserted as raw JSON, while an error text is escaped into a JSON string. The byte
  // 0xff becomes the three bytes of U+FFFD.
  EXPECT_EQ(vt::shell::reply_text(true, "[1]"), R"({"ok":true,"value":[1]})");
  EXPECT_EQ(vt::shell::reply_text(false, "a \"b\"\n"), R"({"ok":false,"error":"a \"b\"\n"})");
  // Invalid UTF-8 in an error text (a path, say) is replaced rather than breaking the reply.
  EXPECT_EQ(vt::shell::reply_text(false, "bad \xff"),
            "{\"ok\":false,\"error\":\"bad \xEF\xBF\xBD\"}");
}

}  // namespace
