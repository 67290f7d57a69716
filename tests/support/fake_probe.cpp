// Stand-in for ffprobe: writes the text of VT_FAKE_PROBE_OUTPUT (escapes \n \r \t \\ \xHH) to
// standard output, records its arguments one per line in the file VT_FAKE_PROBE_ARGS when set,
// and ends with the exit code VT_FAKE_PROBE_EXIT (0 when unset).
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'n')
      out += '\n';
    else if (c == 'r')
      out += '\r';
    else if (c == 't')
      out += '\t';
    else if (c == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else
      out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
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
