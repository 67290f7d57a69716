// Feeds arbitrary bytes to the generic reader and the record readers. Every input must either
// read (and then write back and read again to the same value) or fail with one of the reader's
// messages at a position inside the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pipeline/json/json.h"
#include "pipeline/records/records.h"

namespace {

constexpr std::string_view kMessagePrefixes[] = {
    "EOF while parsing a list",
    "EOF while parsing an object",
    "EOF while parsing a string",
    "EOF while parsing a value",
    "expected `:`",
    "expected `,` or `]`",
    "expected `,` or `}`",
    "expected ident",
    "expected value",
    "invalid escape",
    "invalid number",
    "number out of range",
    "invalid unicode code point",
    "key must be a string",
    "trailing comma",
    "trailing characters",
    "unexpected end of hex escape",
    "lone leading surrogate in hex escape",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "recursion limit exceeded",
    "missing field `",
    "duplicate field `",
    "invalid type: ",
    "invalid value: ",
    "invalid length ",
};

[[noreturn]] void fault(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// "<message> at line L column C" with a known message and a position inside the text.
void check_error(std::string_view text, const vt::Error& error) {
  const std::string& message = error.message();
  bool known = false;
  for (std::string_view prefix : kMessagePrefixes) {
    if (message.compare(0, prefix.size(), prefix) == 0) known = true;
  }
  if (!known) fault("unknown message", message);
  size_t at = message.rfind(" at line ");
  if (at == std::string::npos) fault("no position", message);
  unsigned long line = 0;
  unsigned long column = 0;
  if (std::sscanf(message.c_str() + at, " at line %lu column %lu", &line, &column) != 2) {
    fault("bad position", message);
  }
  // Find the start and length of that line.
  size_t start = 0;
  for (unsigned long l = 1; l < line; ++l) {
    size_t newline = text.find('\n', start);
    if (newline == std::string_view::npos) fault("line beyond the text", message);
    start = newline + 1;
  }
  size_t end = text.find('\n', start);
  size_t length = (end == std::string_view::npos ? text.size() : end + 1) - start;
  if (line == 0 || column > length) fault("column beyond the line", message);
}

template <class T, class Read, class Write>
void check_record(std::string_view text, Read read, Write write) {
  vt::Result<T> record = read(text);
  if (!record.ok()) {
    check_error(text, record.error());
    return;
  }
  std::string written = write(*record);
  vt::Result<T> again = read(written);
  if (!again.ok()) fault("written record does not read", written);
  if (!(*again == *record)) fault("written record reads differently", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  vt::Result<nlohmann::json> value = vt::json::parse(text);
  if (value.ok()) {
    std::string compact = vt::json::to_compact(*value);
    vt::Result<nlohmann::json> again = vt::json::parse(compact);
    if (!again.ok() || *again != *value) fault("compact value reads differently", compact);
    vt::Result<nlohmann::json> pretty = vt::json::parse(vt::json::to_pretty(*value));
    if (!pretty.ok() || *pretty != *value) fault("pretty value reads differently", compact);
    (void)vt::json::describe_found(*value);
  } else {
    check_error(text, value.error());
  }

  check_record<vt::Mapping>(text, vt::read_mapping, vt::mapping_to_json);
  check_record<vt::Palette>(text, vt::read_palette, vt::palette_to_json);
  check_record<vt::TranscriptFile>(text, vt::read_transcript_file, vt::transcript_to_json);
  return 0;
}
