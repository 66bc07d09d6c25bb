// The bounded bundle of real source files that review prompts quote.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent/quality/source_bundle.hpp"
#include "core/text.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::quality {
namespace {

using test_support::TempDir;
using test_support::write_file;

// Covers an absent root first, then a tree whose three files must all be ignored at once: a source
// file holding only comments, a dependency and a README. Quoting any one of them would make the
// result non-empty.
TEST(PreviewBundle, EmptyWithoutRealSource) {
  TempDir dir;
  EXPECT_EQ(bundle_sources_for_review(dir.path() / "missing", 18000), "");
  write_file(dir.path() / "src/only_comments.ts", "// nothing\n/* still nothing */\n");
  write_file(dir.path() / "node_modules/lib/index.js", "export const x = 1;\n");
  write_file(dir.path() / "README.md", "# readme\n");
  EXPECT_EQ(bundle_sources_for_review(dir.path(), 18000), "");
}

TEST(PreviewBundle, HeaderShowsRelativePathWithForwardSlashes) {
  TempDir dir;
  write_file(dir.path() / "src/app/page.tsx", "export default function Page() {}\n");
  EXPECT_EQ(bundle_sources_for_review(dir.path(), 18000),
            "\n// ===== src/app/page.tsx =====\nexport default function Page() {}\n");
}

// Each file is over 18000 bytes by itself, so the first uses up the whole limit. The exact size
// check shows that header bytes count towards the limit too.
TEST(PreviewBundle, LongFileIsCutAtTheLimitAndNoFurtherHeader) {
  TempDir dir;
  write_file(dir.path() / "a/big.js", "let x = 1;\n" + std::string(30000, 'a'));
  write_file(dir.path() / "b/big.js", "let y = 2;\n" + std::string(30000, 'b'));
  const std::string bundle = bundle_sources_for_review(dir.path(), 18000);
  EXPECT_EQ(bundle.size(), 18000U);
  // rfind gives the last header, and index 1 is just after the opening newline, so a second header
  // would give a larger index.
  EXPECT_EQ(bundle.rfind("// ===== "), 1U) << "only one file header";
}

TEST(PreviewBundle, CutNeverSplitsACharacter) {
  TempDir dir;
  std::string body = "const s = \"";
  for (int i = 0; i < 100; ++i) body += "\xE7\x95\x8C";  // 界, three bytes
  write_file(dir.path() / "x.ts", body + "\";\n");
  const std::string header = "\n// ===== x.ts =====\n";
  // The header is 21 bytes, so the limit is 33. Header and ASCII text take 32, and the one byte
  // left cannot hold a three-byte character, so the bundle ends one byte short of the limit.
  const std::size_t limit = header.size() + 12;  // "const s = \"" is 11 bytes; the next character does not fit
  const std::string bundle = bundle_sources_for_review(dir.path(), limit);
  EXPECT_TRUE(text::is_valid_utf8(bundle));
  EXPECT_EQ(bundle, header + "const s = \"");
}

TEST(PreviewBundle, SkipsFilesThatAreNotUtf8) {
  TempDir dir;
  write_file(dir.path() / "bad.js", "let x = '\xFF\xFE';\n");
  EXPECT_EQ(bundle_sources_for_review(dir.path(), 18000), "");
}

}  // namespace
}  // namespace tolvar::agent::quality
