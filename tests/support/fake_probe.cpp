// Stand-in for ffprobe: writes the text of VT_FAKE_PROBE_OUTPUT (escapes \n \r \t \\ \xHH) to
// standard output, records its arguments one per line in the file VT_FAKE_PROBE_ARGS when set,
// and ends with the exit code VT_FAKE_PROBE_EXIT (0 when unset).
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "tests/support/escapes.h"

using vt::test::unescape;

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // the output's bytes exactly, no CR before each LF
#endif
  if (const char* file = std::getenv("VT_FAKE_PROBE_ARGS")) {
    if (FILE* f = std::fopen(file, "wb")) {
      for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
      std::fclose(f);
    }
  }
  const char* output = std::getenv("VT_FAKE_PROBE_OUTPUT");
  const std::string text = unescape(output ? output : "");
  std::fwrite(text.data(), 1, text.size(), stdout);
  const char* code = std::getenv("VT_FAKE_PROBE_EXIT");
  return code ? std::atoi(code) : 0;
}
