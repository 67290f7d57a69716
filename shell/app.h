#pragma once

namespace vt::shell {

// Starts the application: builds its context on a thread with an 8 MiB stack, creates the
// engine, routes the page's calls to the back end and runs the event loop; the window `main`
// opens when the loop is ready. Never returns: the process ends with status 0 when the window
// closes, or with status 101 and a message on standard error when start-up fails.
// "--automation" lets WebDriver drive the window.
[[noreturn]] void run_app(int argc, char** argv);

}  // namespace vt::shell
