/*
 * Starts the application and ends the process. run_app builds the context on a thread with a large
 * stack, copies what the engine needs into an EngineSetup, creates the engine, and sends page
 * calls and close requests through one shared CommandsInFlight. It then runs the event loop and
 * opens the main window once the loop is ready. Every way out, on success or failure, goes through
 * end_process, which ends the started programs and flushes output before _Exit skips all
 * destructors.
 */
#include "shell/app.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "platform/platform.h"
#include "platform/process.h"
#include "shell/context.h"
#include "shell/engine.h"
#include "shell/page_calls.h"
#include "shell/stack_thread.h"

namespace vt::shell {
namespace {

// The context is built on its own thread with a stack of this size; if that thread cannot be
// created, start-up fails through fatal.
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr int kStartupFailureStatus = 101;
constexpr const char* kAutomationFlag = "--automation";

// The programs still running end with the application at once; the guard would end them only
// once the last thread of this process is gone, which takes seconds on a busy machine.
[[noreturn]] void end_process(int status) {
  platform::end_started_programs();
  std::fflush(nullptr);
  std::_Exit(status);
}

[[noreturn]] void fatal(const std::string& message) {
  std::cerr << message << std::endl;
  end_process(kStartupFailureStatus);
}

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], flag) == 0) return true;
  }
  return false;
}

}  // namespace

void run_app(int argc, char** argv) {
  // The lambda running on the other thread fills this in; it is read only after
  // run_on_thread_with_stack reports success.
  std::optional<Result<AppContext>> context;
  if (!run_on_thread_with_stack(
          kContextStackBytes, [&] { context.emplace(build_app_context(embedded_front_end())); })) {
    fatal("unable to create thread with 8MiB stack");
  }
  // The inner Result is false when building failed, for example when the embedded files lack the
  // window's page; its error text goes to standard error.
  if (!*context) {
    fatal("the generated application context failed during its creation: " +
          context->error().text());
  }
  AppContext ctx = std::move(**context);

  EngineSetup setup;
  setup.identifier = ctx.identity.identifier;
  setup.product_name = ctx.identity.product_name;
  // Copies the three version parts one by one, because both sides are plain int arrays of three.
  for (int i = 0; i < 3; ++i) setup.version[i] = ctx.identity.version_parts[i];
  setup.automation = has_flag(argc, argv, kAutomationFlag);
  setup.assets = ctx.assets;
  // The folder name is captured by value, so the lambda does not depend on ctx. No Documents
  // folder gives none, and then every asset request is refused.
  setup.asset_root = [folder = ctx.asset_folder_name]() -> std::optional<std::filesystem::path> {
    auto docs = platform::documents_dir();
    if (!docs) return std::nullopt;
    return *docs / platform::path_from_text(folder);
  };

  auto engine = create_engine(std::move(setup));
  if (!engine) fatal("error while running the application: " + engine.error().text());

  Engine& shell = **engine;
  backend::AppVersion version;
  version.major = static_cast<uint64_t>(ctx.identity.version_parts[0]);
  version.minor = static_cast<uint64_t>(ctx.identity.version_parts[1]);
  version.patch = static_cast<uint64_t>(ctx.identity.version_parts[2]);
  // The page call handler and the close question share this object, so quit_question can see the
  // commands the page still has running.
  auto in_flight = std::make_shared<CommandsInFlight>();
  shell.on_page_call(
      make_page_call_handler(shell, make_app_handle(shell, std::move(version)), in_flight));
  shell.on_close_request([in_flight] { return in_flight->quit_question(); });
  // The window opens only once the loop runs; if it fails to open, the process ends with status
  // 101 from inside the loop.
  int status = shell.run([&] {
    if (auto opened = shell.open_window(ctx.main_window); !opened) {
      fatal("failed to set up the application: " + opened.error().text());
    }
  });
  // The loop's exit status becomes the process status.
  end_process(status);
}

}  // namespace vt::shell
