// The front end calls exactly the back end's commands: every invoke("…") name in frontend/src
// is a row of the back end's command table or one of the shell's dialog commands, and every row
// of the table is called. The names come from a program built with the table (VT_PAGE_COMMANDS).
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const SOURCES = fileURLToPath(new URL("../../../frontend/src/", import.meta.url));

function pageCommands() {
  const program = process.env.VT_PAGE_COMMANDS;
  assert.ok(program, "VT_PAGE_COMMANDS names no program: run this test through ctest");
  return JSON.parse(execFileSync(program, { encoding: "utf8" }));
}

// Each command name passed as a literal to invoke(…), with the files that pass it.
function invokedNames() {
  const calls = new Map();
  const files = readdirSync(SOURCES, { recursive: true }).filter((f) => /\.[cm]?[jt]sx?$/.test(f));
  for (const file of files) {
    const text = readFileSync(join(SOURCES, file), "utf8");
    for (const [, , name] of text.matchAll(/\binvoke\(\s*(["'`])(.*?)\1/g)) {
      if (!calls.has(name)) calls.set(name, []);
      calls.get(name).push(file);
    }
  }
  return calls;
}

const commands = pageCommands();
const invoked = invokedNames();

test("every command the front end calls is a command of the back end or the shell", () => {
  const known = new Set([...commands.backend, ...commands.shell]);
  const unknown = [...invoked].filter(([name]) => !known.has(name));
  assert.deepEqual(
    unknown.map(([name, files]) => `${name} (called in ${files.join(", ")})`),
    [],
    "the front end calls names that are in no command table",
  );
});

test("every command of the back end's table is called by the front end", () => {
  const uncalled = commands.backend.filter((name) => !invoked.has(name));
  assert.deepEqual(uncalled, [], "commands of the back end that the front end never calls");
});
