#include "pipeline/core/error.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "pipeline/core/fs.h"
#include "platform/platform.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

struct ToolDetail : ErrorInfo<ToolDetail> {
  ToolDetail(int status, std::string stderr_text)
      : status(status), stderr_text(std::move(stderr_text)) {}
  int status;
  std::string stderr_text;
};
struct OtherDetail : ErrorInfo<OtherDetail> {
  explicit OtherDetail(int code) : code(code) {}
  int code;
};

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return Error("not a digit: " + std::string(1, c));
  return c - '0';
}

Result<std::unique_ptr<int>> boxed_digit(char c) {
  VT_ASSIGN_OR_RETURN(int digit, parse_digit(c));
  return std::make_unique<int>(digit);
}

Status check_digits(const std::string& text, std::vector<int>& out) {
  for (char c : text) {
    VT_ASSIGN_OR_RETURN(std::unique_ptr<int> digit, boxed_digit(c));
    out.push_back(*digit);
  }
  return {};
}

Status read_settings(const std::string& text) {
  std::vector<int> digits;
  VT_TRY(check_digits(text, digits).context("bad version"));
  return {};
}

TEST(ErrorChain, OutermostMessageFirstThenEachCauseAfterAColon) {
  const Error error = Error("No such file or directory (os error 2)")
                          .context("cannot read settings.json")
                          .context("cannot start");
  EXPECT_EQ(error.text(),
            "cannot start: cannot read settings.json: No such file or directory "
            "(os error 2)");
  EXPECT_EQ(error.message(), "cannot start");
  EXPECT_EQ(error.root_cause(), "No such file or directory (os error 2)");
  EXPECT_EQ(error.chain(), (std::vector<std::string>{"cannot start", "cannot read settings.json",
                                                     "No such file or directory (os error 2)"}));

  const Error alone("disk full");
  EXPECT_EQ(alone.text(), "disk full");
  EXPECT_EQ(alone.message(), alone.root_cause());
  // Messages that hold ": " themselves are joined as they are.
  EXPECT_EQ(Error("b: c").context("a").text(), "a: b: c");
  EXPECT_EQ(Error("").context("outer").text(), "outer: ");
}

TEST(ErrorChain, ContextOnACopyLeavesTheOriginalAsItWas) {
  const Error inner("root");
  const Error outer = inner.context("outer");
  EXPECT_EQ(inner.text(), "root");
  EXPECT_EQ(outer.text(), "outer: root");
}

TEST(ErrorChain, TryAndAssignPassTheFailureUpWithTheCallersContext) {
  EXPECT_TRUE(read_settings("123").ok());
  const Status failed = read_settings("1x3");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "bad version: not a digit: x");

  std::vector<int> digits;
  EXPECT_FALSE(check_digits("12x4", digits).ok());
  EXPECT_EQ(digits, (std::vector<int>{1, 2}));  // stops at the first failure
}

TEST(ResultContext, AddsTheMessageOnlyOnFailureAndBuildsItOnlyThen) {
  int built = 0;
  const auto message = [&built] {
    ++built;
    return std::string("reading the digit");
  };
  Result<int> ok = parse_digit('7').with_context(message);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 7);
  EXPECT_EQ(built, 0);

  Result<int> failed = parse_digit('z').with_context(message);
  ASSERT_FALSE(failed);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(failed.error().text(), "reading the digit: not a digit: z");

  EXPECT_EQ(*parse_digit('3').context("unused"), 3);
  EXPECT_EQ(parse_digit('-').context("outer").error().chain().size(), 2u);
  Status status = Status(Error("inner")).context("outer");
  EXPECT_EQ(status.error().text(), "outer: inner");
  EXPECT_TRUE(Status().context("unused").ok());
}

TEST(ErrorInfoLookup, TheDetailOfItsKindSurvivesEveryContext) {
  const Error error =
      Error("ffmpeg failed", ToolDetail(183, "Invalid data found")).context("rendering");
  const ToolDetail* detail = error.info<ToolDetail>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->status, 183);
  EXPECT_EQ(detail->stderr_text, "Invalid data found");
  EXPECT_EQ(error.info<OtherDetail>(), nullptr);
  EXPECT_EQ(error.text(), "rendering: ffmpeg failed");

  // Copies share the detail; an error made without one has none.
  const Error copy = error.context("outer");
  EXPECT_EQ(copy.info<ToolDetail>(), detail);
  EXPECT_EQ(Error("plain").info<ToolDetail>(), nullptr);

  // A Result's error keeps it too.
  Result<int> failed = Result<int>(Error("exit 1", OtherDetail(1))).context("probing");
  ASSERT_NE(failed.error().info<OtherDetail>(), nullptr);
  EXPECT_EQ(failed.error().info<OtherDetail>()->code, 1);
}

// Failures of real calls on this system: the error keeps the system's code beside its text, under
// every context, and answers whether something already stood at the path.
TEST(OsErrorDetail, KeepsTheSystemsCodeAndTellsAlreadyExists) {
  test::TempDir tmp;
  std::ofstream(tmp / "file") << "x";
  struct Case {
    const char* name;
    Status status;
    bool already_exists;
  };
  const Case cases[] = {
      {"folder where a file is", create_dir_all(tmp / "file"), true},
      {"read a missing file", Status(read_file(tmp / "missing").error()), false},
      {"folder below a file", create_dir_all(tmp / "file" / "sub"), false},
      {"std::error_code", error_from(std::make_error_code(std::errc::no_such_file_or_directory)),
       false},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.status.ok()) << c.name;
    const Error error = c.status.error().context("outer").context("outermost");
    const OsError* os = error.info<OsError>();
    ASSERT_NE(os, nullptr) << c.name;
    EXPECT_EQ(error.root_cause(), platform::os_error_text(os->code)) << c.name;
    EXPECT_EQ(os->already_exists(), c.already_exists) << c.name;
  }
  EXPECT_TRUE(os_status(0).ok());
  EXPECT_EQ(os_status(2).error().text(), os_error(2).text());
  // An error that is not the system's carries no code.
  EXPECT_EQ(Error("plain").info<OsError>(), nullptr);
}

struct Counted {
  explicit Counted(int* destroyed) : destroyed_(destroyed) {}
  Counted(Counted&& other) noexcept : destroyed_(std::exchange(other.destroyed_, nullptr)) {}
  ~Counted() {
    if (destroyed_) ++*destroyed_;
  }
  int* destroyed_;
};

TEST(ConsumeError, DropsAResultOrStatusWithWhatItHeld) {
  int destroyed = 0;
  consume_error(Result<Counted>(Counted(&destroyed)));
  EXPECT_EQ(destroyed, 1);
  consume_error(Result<Counted>(Error("ignored")));
  consume_error(Status(Error("ignored")));
  consume_error(Status());
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace vt
