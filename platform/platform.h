// Everything that differs between operating systems. The Windows values of the product
// and their Linux counterparts are listed in docs/platform.md.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::platform {

// ---- Environment -------------------------------------------------------------------------

// The variable's value; none when it is unset or its value is not valid UTF-8.
std::optional<std::string> env_var(const char* name);
// The variable's value as the operating system holds it, valid Unicode or not; none when unset.
std::optional<std::string> env_var_os(const char* name);

// Separator of the entries of PATH (";" on Windows).
extern const char kPathListSeparator;
// Splits a PATH value into folders by the platform's rule (Windows: ";" with double quotes
// grouping; Linux: ":"; empty entries are dropped).
std::vector<std::filesystem::path> split_path_list(std::string_view value);
// The two rules behind split_path_list, both available on every platform.
// POSIX: entries separated by ":".
std::vector<std::filesystem::path> split_path_list_posix(std::string_view value);
// Windows: entries separated by ";"; a double quote toggles grouping (so a quoted part may hold
// ";") and is itself removed. An entry that is empty once its quotes are removed is dropped.
std::vector<std::filesystem::path> split_path_list_windows(std::string_view value);
// A PATH value of the folders, in order, that split_path_list reads back as the same folders.
// Entries that cannot be read back are left out: empty ones (Linux would take them for the
// current folder), on Windows those holding a double quote (no folder name holds one), on
// Linux those holding ":".
std::string join_path_list(const std::vector<std::filesystem::path>& entries);
// The two rules behind join_path_list. POSIX: joined with ":". Windows: joined with ";", an
// entry holding ";" in double quotes.
std::string join_path_list_posix(const std::vector<std::filesystem::path>& entries);
std::string join_path_list_windows(const std::vector<std::filesystem::path>& entries);

// ---- Known folders -----------------------------------------------------------------------

// The user's home folder (Linux: HOME, else the password database; Windows: the profile folder).
std::optional<std::filesystem::path> home_dir();

// The user's Documents folder (Windows known folder; Linux: XDG_DOCUMENTS_DIR, else ~/Documents).
std::optional<std::filesystem::path> documents_dir();
// The user's local application-data folder (Windows: LocalAppData; Linux: XDG_DATA_HOME,
// else ~/.local/share).
std::optional<std::filesystem::path> local_data_dir();

// ---- Program and library names -----------------------------------------------------------

// Endings tried, in order, after a bare program name in the pipeline's PATH search
// (Windows: ".exe", ".cmd", ".bat", ""; Linux: "").
const std::vector<std::string>& pipeline_path_endings();
// Endings tried by the component status check on the PATH (Windows: ".exe", ".cmd", ".bat";
// Linux: "").
const std::vector<std::string>& status_path_endings();
// File name of an executable inside the runtime folder ("ffmpeg" → "ffmpeg.exe" on Windows,
// "ffmpeg" on Linux).
std::string executable_name(std::string_view bare);
// File name of the PDFium library ("pdfium.dll" / "libpdfium.so").
extern const char* const kPdfiumLibraryName;

// ---- Text --------------------------------------------------------------------------------

// A path as UTF-8 text; parts that are not valid Unicode become U+FFFD. Never fails.
std::string path_to_text(const std::filesystem::path& path);
// A path from UTF-8 text (Windows: decoded to UTF-16; Linux: the bytes as they are).
std::filesystem::path path_from_text(std::string_view text);
// The operating system's text of an error code: "{message} (os error {n})" (Windows: the
// system message table's text, trailing white space removed).
std::string os_error_text(int code);
// The error code says that something already stands at the path (Linux: EEXIST; Windows:
// ERROR_ALREADY_EXISTS or ERROR_FILE_EXISTS).
bool is_already_exists(int code);
// A code of our own, beside the OS's codes: a text handed to the OS held a NUL byte, which the
// OS would take as its end. Its os_error_text is "nul byte found in provided data".
inline constexpr int kNulByteError = -1;

// ---- UTF-8 -------------------------------------------------------------------------------

bool is_valid_utf8(std::string_view bytes);
// Decodes bytes as UTF-8, replacing each maximal invalid sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The code point of the UTF-8 text at `i` (below its size), moving `i` past it; a maximal
// invalid sequence reads as one U+FFFD, as utf8_lossy replaces it.
char32_t next_code_point(std::string_view bytes, size_t& i);
// Appends the UTF-8 form of a code point (at most U+10FFFF, surrogates not checked).
void append_utf8(std::string& out, char32_t code_point);

// ---- UTF-16 (Windows paths, environment and command lines) ---------------------------------

// UTF-16 as UTF-8 text, each unpaired surrogate replaced by U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view units);
// Whether the UTF-16 text holds no unpaired surrogate.
bool is_valid_utf16(std::u16string_view units);
// UTF-8 as UTF-16; invalid sequences are first replaced by U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace vt::platform
