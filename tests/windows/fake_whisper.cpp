// Windows test child in faster-whisper-xxl's place, as tests/standins/fake_whisper.py on Linux:
// the same command line, progress lines on both streams, "<recording stem>.json" written into
// --output_dir. VT_FAKE_WHISPER_MODE: ok (default) | gpu (fails with graphics-processor words
// unless given "--device cpu") | gpu_both | fail | gpu_far (cuBLAS only in the 41st line from
// the end) | ok_cuda (succeeds mentioning cuda). VT_FAKE_WHISPER_LOG: a file that gets one JSON
// list of the arguments (UTF-8) per run.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring env(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value ? value : L"";
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void say(const std::string& line, bool to_stderr = false) {
  std::FILE* stream = to_stderr ? stderr : stdout;
  std::fputs((line + "\n").c_str(), stream);
  std::fflush(stream);
}

constexpr const char* kSegments =
    R"({"segments":[{"id":0,"start":0.0,"end":2.5,"text":" Hello and welcome.",)"
    R"("words":[{"word":"Hello","start":0.0,"end":0.4,"probability":0.9}]},)"
    R"({"id":1,"start":2.5,"end":5.0,"text":" Today we look at slides."}],"language":"en"})";

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + 1, argv + argc);
  if (const std::wstring log = env(L"VT_FAKE_WHISPER_LOG"); !log.empty()) {
    if (std::FILE* f = _wfopen(log.c_str(), L"ab")) {
      std::string line = "[";
      for (size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + json_string(utf8(args[i]));
      line += "]\n";
      std::fwrite(line.data(), 1, line.size(), f);
      std::fclose(f);
    }
  }
  std::map<std::wstring, std::wstring> options;
  for (size_t i = 1; i + 1 < args.size(); i += 2) options[args[i]] = args[i + 1];
  const std::wstring recording = args.empty() ? L"" : args[0];
  const std::wstring out_dir = options.count(L"--output_dir") ? options[L"--output_dir"] : L".";
  const bool on_cpu = options[L"--device"] == L"cpu";
  const std::wstring mode =
      env(L"VT_FAKE_WHISPER_MODE").empty() ? L"ok" : env(L"VT_FAKE_WHISPER_MODE");
  const std::string tag = on_cpu ? "[cpu]" : "[auto]";

  say(tag + " loading model " + utf8(options[L"--model"]));
  if ((mode == L"gpu" && !on_cpu) || mode == L"gpu_both") {
    say(tag + " RuntimeError: CUDA failed with error Out Of Memory");
    say(tag + " giving up");
    return 1;
  }
  if (mode == L"fail") {
    say(tag + " error: cannot decode audio");
    return 2;
  }
  if (mode == L"gpu_far") {
    say("cuBLAS failed to initialise");
    for (int n = 1; n <= 40; ++n) say(tag + " line " + std::to_string(n));
    return 1;
  }
  if (mode == L"ok_cuda") say(tag + " cuda available, using float16");

  say(tag + " 50% done");
  say(tag + " 100% done", true);
  const std::filesystem::path file = std::filesystem::path(out_dir) /
                                     (std::filesystem::path(recording).stem().wstring() + L".json");
  std::FILE* f = _wfopen(file.c_str(), L"wb");
  if (f == nullptr) return 3;
  std::fputs(kSegments, f);
  std::fclose(f);
  return 0;
}
