// The front end compiled into the program: the page, one style sheet and one script, each
// Brotli-compressed and readable back.
#include "shell/embedded.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <regex>

#include "shell/context.h"

namespace {

// Compresses with Brotli at quality 5 in text mode. `size` enters as the buffer's capacity and
// returns as the length written, so the buffer is cut to it. A failure is recorded by EXPECT_TRUE,
// but the buffer is still returned.
std::string compress(const std::string& text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

TEST(Embedded, LooksUpAndDecompressesByKey) {
  std::string page = compress("<html>page</html>");
  // 300,000 bytes of 'x' with a letter every seventh byte, 'a' + i % 26: i = 0 gives 'a', i = 7
  // gives 'h' and i = 14 gives 'o', so the large file is not one repeated byte.
  std::string big_text(300000, 'x');
  for (std::size_t i = 0; i < big_text.size(); i += 7)
    big_text[i] = static_cast<char>('a' + i % 26);
  std::string big = compress(big_text);
  const vt::shell::EmbeddedFile files[] = {
      {"/index.html", reinterpret_cast<const unsigned char*>(page.data()), page.size()},
      {"/assets/big.js", reinterpret_cast<const unsigned char*>(big.data()), big.size()},
  };
  vt::shell::EmbeddedAssets assets{files, {}};
  auto found = vt::shell::embedded_content(assets, "/index.html");
  // The outer layer is empty for an unknown key, as the /missing.js check shows. The inner one
  // must also hold before the text is read.
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(**found, "<html>page</html>");
  auto large = vt::shell::embedded_content(assets, "/assets/big.js");
  ASSERT_TRUE(large && *large);
  EXPECT_EQ(**large, big_text);
  EXPECT_FALSE(vt::shell::embedded_content(assets, "/missing.js"));
  // Keys are matched exactly, so a different case finds nothing.
  EXPECT_FALSE(vt::shell::embedded_content(assets, "/INDEX.HTML"));
}

// Both a stream cut in half and a complete stream followed by extra bytes must be refused, so
// decompression has to reach the stream's end exactly at the end of the input.
TEST(Embedded, CorruptDataIsAnError) {
  std::string page = compress("<html>page</html>");
  std::string truncated = page.substr(0, page.size() / 2);
  EXPECT_FALSE(vt::shell::brotli_decompress(
      reinterpret_cast<const unsigned char*>(truncated.data()), truncated.size()));
  std::string trailing = page + "junk";
  EXPECT_FALSE(vt::shell::brotli_decompress(reinterpret_cast<const unsigned char*>(trailing.data()),
                                            trailing.size()));
}

// The program's own embedded files, generated from the front-end build.
TEST(EmbeddedFrontEnd, HoldsOnePageOneStyleSheetAndOneScript) {
  auto assets = vt::shell::embedded_front_end();
  auto page = vt::shell::embedded_content(assets, "/index.html");
  ASSERT_TRUE(page && *page);
  // The build holds exactly three files: the page, one sheet and one script, whose names are
  // 'index-' followed by letters, digits, '_' or '-'.
  ASSERT_EQ(assets.files.size(), 3u);
  std::string css, js;
  for (const auto& f : assets.files) {
    std::string key(f.key);
    if (std::regex_match(key, std::regex("/assets/index-[A-Za-z0-9_-]+\\.css"))) css = key;
    if (std::regex_match(key, std::regex("/assets/index-[A-Za-z0-9_-]+\\.js"))) js = key;
  }
  ASSERT_FALSE(css.empty());
  ASSERT_FALSE(js.empty());
  const std::string& html = **page;
  EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(html.find("<title>Vantorel</title>"), std::string::npos);
  // The root holds the top bar's frame, drawn before the script has loaded.
  EXPECT_NE(html.find("<div id=\"root\"><div class=\"topbar\">"), std::string::npos);
  // The page must point at the very keys found above, so the page and the files belong together.
  EXPECT_NE(html.find("type=\"module\" crossorigin src=\"" + js + "\""), std::string::npos);
  EXPECT_NE(html.find("rel=\"stylesheet\" crossorigin href=\"" + css + "\""), std::string::npos);
  // The build holds one hash, written as a quoted sha256 source. 43 base64 characters plus '='
  // make 44, the encoding of 32 bytes.
  ASSERT_EQ(assets.script_hashes.size(), 1u);
  EXPECT_TRUE(std::regex_match(std::string(assets.script_hashes[0]),
                               std::regex("'sha256-[A-Za-z0-9+/]{43}='")));

  // build_app_context takes the window's fixed values and its page from these assets.
  auto context = vt::shell::build_app_context(assets);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->identity.identifier, "com.vantorel.app");
  EXPECT_EQ(context->identity.version, "0.1.0");
  EXPECT_EQ(context->main_window.label, "main");
  EXPECT_EQ(context->main_window.title, "Vantorel");
  EXPECT_EQ(context->main_window.page, "/index.html");
  EXPECT_EQ(context->main_window.width, 1180);
  EXPECT_EQ(context->main_window.height, 780);
  EXPECT_EQ(context->main_window.min_width, 960);
  EXPECT_EQ(context->main_window.min_height, 640);
  EXPECT_TRUE(context->main_window.resizable);

  // Before the page paints, the window shows the page's own background.
  auto sheet = vt::shell::embedded_content(assets, css);
  ASSERT_TRUE(sheet && *sheet);
  std::smatch paper;
  // The capture is the six-digit hex colour after '--paper:', and the window's background must
  // equal it character for character.
  ASSERT_TRUE(std::regex_search(**sheet, paper, std::regex("--paper:\\s*(#[0-9a-fA-F]{6})")));
  EXPECT_EQ(context->main_window.background, paper[1].str());
}

TEST(AppContext, FailsWithoutThePage) {
  const vt::shell::EmbeddedFile files[] = {{"/other.html", nullptr, 0}};
  // Without an /index.html key the context cannot be built.
  EXPECT_FALSE(vt::shell::build_app_context({files, {}}));
}

}  // namespace
