/*
 * Tests loading a shared library, looking up typed functions in it, and opening files by path as C
 * streams. NativeLibrary::open reports failure through its error string, not by throwing. get
 * returns null both for a missing symbol and for a library that failed to load, and a moved-from
 * library reports itself unloaded.
 */
#include "platform/library.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/files.h"
#include "platform/platform.h"
#include "tests/support/test_env.h"

namespace vt::platform {
namespace {

TEST(NativeLibrary, LoadsByBareNameAndFindsTypedFunctions) {
  std::string error;
  // A bare name with no folder is left to the dynamic loader's own search.
  NativeLibrary libc = NativeLibrary::open("libc.so.6", error);
  ASSERT_TRUE(libc.is_loaded()) << error;
  // The template argument fixes the function type, so the result is called directly: "four" gives
  // 4.
  auto length = libc.get(LibrarySymbol<size_t(const char*)>{"strlen"});
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("four"), 4u);
  EXPECT_EQ(libc.get(LibrarySymbol<void()>{"no_such_function_here"}), nullptr);

  // After the move only the new object holds the library; the old one reports nothing loaded.
  NativeLibrary moved = std::move(libc);
  EXPECT_FALSE(libc.is_loaded());
  EXPECT_NE(moved.get(LibrarySymbol<size_t(const char*)>{"strlen"}), nullptr);
}

TEST(NativeLibrary, FailureCarriesTheLoaderText) {
  test::TempDir dir;
  // Both a missing file and a folder must fail, and the message must contain the path so it shows
  // which file was at fault.
  const auto cases = {dir.path() / "libmissing.so", dir.path()};
  for (const std::filesystem::path& file : cases) {
    std::string error;
    NativeLibrary library = NativeLibrary::open(file, error);
    EXPECT_FALSE(library.is_loaded());
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    EXPECT_EQ(library.get(LibrarySymbol<void()>{"strlen"}), nullptr);
  }
}

TEST(OpenFile, OpensByPathAndReportsErrno) {
  test::TempDir dir;
  // A name with a multi-byte UTF-8 character and a space checks that the path reaches the OS
  // unchanged.
  const std::filesystem::path file = dir.path() / "caf\xC3\xA9 x.bin";
  std::FILE* out = open_file(file, "wb");
  ASSERT_NE(out, nullptr);
  std::fputs("abc", out);
  std::fclose(out);
  std::FILE* in = open_file(file, "rb");
  ASSERT_NE(in, nullptr);
  char buffer[8] = {};
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, in), 3u);
  std::fclose(in);
  EXPECT_STREQ(buffer, "abc");

  // errno is cleared first, so ENOENT afterwards can only have come from this call.
  errno = 0;
  EXPECT_EQ(open_file(dir.path() / "missing", "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace vt::platform
