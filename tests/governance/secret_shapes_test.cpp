#include "governance/secret_shapes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "governance/scan_text.hpp"
#include "governance/scan_util.hpp"

namespace tolvar::governance {
namespace {

constexpr std::string_view kHexKind = "hex signing key";
const std::string kHex = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// The hex signing keys of `text`, as (begin, end) of their values, found
// with a lowered copy of its own and again with the scan's.
std::vector<std::pair<std::size_t, std::size_t>> hex_keys(const std::string& text) {
  std::vector<std::pair<std::size_t, std::size_t>> plain;
  const std::string lowered = detail::lower(text);
  for (const ShapedSecret& s : find_shaped_secrets(text, lowered, detail::holds_ascii_folding_letter(lowered)))
    if (s.kind == kHexKind) plain.emplace_back(s.value.begin, s.value.end);
  std::vector<std::pair<std::size_t, std::size_t>> scanned;
  {
    const detail::ScanScope scan(text, detail::Searches::many, detail::ScanScope::Keep::no);
    const detail::SharedText shared = detail::lowered(text);
    for (const ShapedSecret& s : find_shaped_secrets(text, shared, detail::holds_ascii_folding_letter(shared)))
      if (s.kind == kHexKind) scanned.emplace_back(s.value.begin, s.value.end);
  }
  EXPECT_EQ(plain, scanned) << text;
  return plain;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Every way the name is written, in either case, alone or among code that
// holds the pattern's common word elsewhere, before or after it: the value
// is found, and only it. The name's last word ("key" or "secret") may be the
// only one of them in the text.
TEST(HexSigningKey, EveryNameFindsItsValue) {
  const std::vector<std::string> fillers = {"", "assign(x);\n", "let designer = signal(1);\n" + std::string(300, ' ')};
  for (const std::string prefix : {"sign", "signing", "hmac", "webhook"})
    for (const std::string joint : {"", "_", "-"})
      for (const std::string end : {"key", "secret"})
        for (const bool upper_case : {false, true})
          for (const std::string& before : fillers)
            for (const std::string& after : fillers) {
              std::string name = prefix + joint + end;
              if (upper_case) name = upper(name);
              // "webhook" is none of the pattern's common words: such a name
              // is looked for only in a text that holds one of them.
              const std::string mention = prefix == "webhook" ? "// sign\n" : "";
              const std::string assignment = name + " = \"" + kHex + "\"\n";
              const std::string text = mention + before + assignment + after;
              const std::size_t value = mention.size() + before.size() + name.size() + 4;
              const auto found = hex_keys(text);
              ASSERT_EQ(found.size(), 1U) << text;
              EXPECT_EQ(found[0].first, value) << text;
              EXPECT_EQ(found[0].second, value + kHex.size()) << text;
            }
}

TEST(HexSigningKey, LookAlikesStayClean) {
  const std::vector<std::string> clean = {
      // The common words with a key word elsewhere, but no signing-key name.
      "assign(key, \"" + kHex + "\");\n",
      "design_secret_of = 1; unsigned hmac; key = \"" + kHex + "\"\n",
      // A name glued to more than a joint.
      "signature_key = \"" + kHex + "\"\n",
      "hmac__key = \"" + kHex + "\"\n",
      // A signing-key name with a value that is not hex.
      "signing_key = \"not-hex-at-all-but-long-enough-0123\"\n",
      // Neither common word: the names are not looked for.
      "webhook_secret = \"" + kHex + "\"\n",
      // At the very end, cut short.
      "signing_ke",
  };
  for (const std::string& text : clean) EXPECT_TRUE(hex_keys(text).empty()) << text;
}

}  // namespace
}  // namespace tolvar::governance
