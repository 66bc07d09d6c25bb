// Lookup, fallback and placeholder filling of the catalogs.

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <string>
#include <string_view>
#include <vector>

#include "i18n/catalog.hpp"
#include "i18n/catalog_table.hpp"
#include "i18n/lang.hpp"

namespace {

using tolvar::i18n::Lang;
namespace i18n = tolvar::i18n;
namespace detail = tolvar::i18n::detail;

// Restores the process-wide language after each test.
class Lookup : public ::testing::Test {
 protected:
  void TearDown() override { i18n::set_lang(Lang::ZhCn); }
};

TEST(FillPlaceholders, FillsLeftToRight) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> args;
    std::string_view expected;
  };
  const Case cases[] = {
      {"{} and {}", {"a", "b"}, "a and b"},
      {"{} and {}", {"a"}, "a and {}"},                 // surplus placeholders stay
      {"{} only", {"a", "b", "c"}, "a only"},           // surplus arguments are dropped
      {"{} and {}", {}, "{} and {}"},                   // no arguments: text unchanged
      {"{} and {}", {"{}", "x"}, "{} and x"},           // inserted text is never searched again
      {"{{}}", {"x"}, "{x}"},                           // no escapes: one placeholder inside
      {"{0} {name} {}", {"x"}, "{0} {name} x"},         // only the bare two characters count
      {"no placeholder", {"x"}, "no placeholder"},
      {"{}{}", {"", "b"}, "b"},                         // empty arguments fill too
      {"界面 {} 已切换", {"English"}, "界面 English 已切换"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(i18n::fill_placeholders(c.text, c.args), c.expected) << c.text;
  }
}

detail::CatalogTable make_table(std::string_view zh_cn, std::string_view zh_tw, std::string_view en) {
  return {detail::parse_catalog(zh_cn), detail::parse_catalog(zh_tw), detail::parse_catalog(en)};
}

TEST(LookupTable, FallsBackToSimplifiedChineseThenToNothing) {
  const auto table = make_table("\"a.both\" = \"简体\"\n\"a.cn_only\" = \"仅简体\"\n",
                                "\"a.both\" = \"繁體\"\n\"a.tw_only\" = \"僅繁體\"\n",
                                "\"a.both\" = \"English\"\n");
  struct Case {
    Lang lang;
    std::string_view key;
    std::optional<std::string_view> expected;
  };
  const Case cases[] = {
      {Lang::ZhTw, "a.both", "繁體"},     {Lang::En, "a.both", "English"},
      {Lang::ZhCn, "a.both", "简体"},     {Lang::En, "a.cn_only", "仅简体"},
      {Lang::ZhTw, "a.cn_only", "仅简体"}, {Lang::ZhTw, "a.tw_only", "僅繁體"},
      {Lang::En, "a.tw_only", std::nullopt},  // zh-TW is never a fallback
      {Lang::ZhCn, "a.tw_only", std::nullopt},
      {Lang::En, "A.BOTH", std::nullopt},  // keys match byte for byte
      {Lang::En, "a", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::lookup(table, c.lang, c.key), c.expected) << i18n::code(c.lang) << " " << c.key;
  }
}

TEST(LookupTable, BrokenCatalogFallsThroughToSimplifiedChinese) {
  const auto table = make_table("\"k.x\" = \"简体\"\n", "\"k.x\" = \"繁體\"\n\"k.y\" = 3\n", "not toml = = \"\n");
  EXPECT_TRUE(table[1].empty());
  EXPECT_TRUE(table[2].empty());
  EXPECT_EQ(detail::lookup(table, Lang::En, "k.x"), "简体");
  EXPECT_EQ(detail::lookup(table, Lang::ZhTw, "k.x"), "简体");
}

TEST(ParseCatalog, ResolvesEscapesAndKeepsQuotedKeysFlat) {
  const auto map = detail::parse_catalog(
      "# comment\r\n\"a.b.c\" = \"line one\\nsay \\\"hi\\\"\"\r\n\"a.lead\" = \"\\n  padded \"\r\n");
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("a.b.c"), "line one\nsay \"hi\"");
  EXPECT_EQ(map.at("a.lead"), "\n  padded ");
}

TEST(ParseCatalog, RejectsWholeCatalogOnBadInput) {
  const std::string_view bad[] = {
      "\"a.b\" = \"ok\"\n\"a.n\" = 1\n",  // a value that is not a string
      "a.b = \"nested table\"\n",         // unquoted dotted key makes a table
      "\"a.b\" = \"unterminated\n",
      "\"a.b\" = \"x\"\n\"a.b\" = \"y\"\n",  // duplicate key
  };
  for (std::string_view source : bad) {
    EXPECT_TRUE(detail::parse_catalog(source).empty()) << source;
  }
  EXPECT_TRUE(detail::parse_catalog("").empty());
}

// What a general TOML reader makes of a catalog source: the map of its
// string values, or nothing when it is not TOML or holds another type.
detail::CatalogMap read_as_toml(std::string_view source) {
  detail::CatalogMap map;
  try {
    const toml::table root = toml::parse(source);
    for (const auto& [key, node] : root) {
      if (!node.is_string()) return {};
      map.emplace(std::string(key.str()), *node.value<std::string>());
    }
  } catch (const toml::parse_error&) {
    return {};
  }
  return map;
}

// The catalogs are read by a hand-written reader of their plain form; on
// every input it must agree with a general TOML reader, both where the plain
// form applies and where it hands over.
TEST(ParseCatalog, ReadsEveryInputAsAGeneralTomlReaderDoes) {
  const std::string_view cases[] = {
      "\"a\" = \"x\"",                                    // no final line break
      "\"a\" = \"x\"\r\n\"b\" = \"y\"\r\n",              // CRLF
      "  \"a\"\t=\t\"x\"  # trailing comment\n",         // blanks and a comment around a pair
      "\"a\" = \"\"\n\"b\" = \"tab\there\"\n",           // empty text, a literal tab
      "\"a\" = \"q \\\" b \\\\ n \\n t \\t r \\r\"\n",    // the common escapes
      "\"a\" = \"\\u00e9\\U0001F600\"\n",                 // unicode escapes: handed over
      "\"a\" = \"\\x41\"\n",                              // not an escape TOML knows
      "\"a\" = \"\\e\"\n",                                // nor is this one in TOML 1.0
      "\"a\" = 'literal'\n",                              // a literal string
      "\"a\" = \"\"\"multi\nline\"\"\"\n",                // a multi-line string
      "\"a\" = \"x\" \"b\" = \"y\"\n",                    // two pairs on one line
      "\"a\" = \"x\"\n\"a\" = \"y\"\n",                  // a repeated key
      "\"a\" = \"x\"\n[table]\n\"b\" = \"y\"\n",         // a table
      "plain = \"x\"\n",                                  // a bare key
      "\"a.b\" = \"x\"\n",                                // a quoted dotted key stays flat
      "\"\" = \"empty key\"\n",                           // an empty quoted key
      "\"a\" = \"bad \x01 control\"\n",                   // a control character
      "\"a\" = \"bad \x7f delete\"\n",
      "# comment \x01 with control\n\"a\" = \"x\"\n",
      "\"a\" = \"x\"\r\"b\" = \"y\"\n",                  // a lone CR
      "\"a\" = \"\xff\xfe not UTF-8\"\n",
      "\"a\" = \"caf\xc3\xa9 \xe7\xae\x80\"\n",           // UTF-8 text
      "\xef\xbb\xbf\"a\" = \"after a byte order mark\"\n",
      "\"a\" = \"x\"\n\n\n# end\n",
      "\"a\" = \"unterminated\n",
      "\"a\" = \"x\\\n",
      "\"a\" =\n",
      "\"a\" \"x\"\n",
      "",
  };
  for (std::string_view source : cases) {
    EXPECT_EQ(detail::parse_catalog(source), read_as_toml(source)) << source;
  }
  for (const Lang lang : {Lang::ZhCn, Lang::ZhTw, Lang::En}) {
    const std::string_view source = detail::embedded_catalog_source(lang);
    const detail::CatalogMap map = detail::parse_catalog(source);
    EXPECT_FALSE(map.empty());
    EXPECT_EQ(map, read_as_toml(source)) << static_cast<int>(lang);
  }
}

TEST_F(Lookup, CurrentLanguageDrivesTAndTArgs) {
  i18n::set_lang(Lang::En);
  EXPECT_EQ(i18n::t_args("lang.changed", {"English"}), "Interface language switched to English");
  EXPECT_EQ(i18n::t("continuous.node.docs"), "docs gate");
  i18n::set_lang(Lang::ZhCn);
  EXPECT_EQ(i18n::t_args("lang.changed", {"English"}), "界面语言已切换为 English");
  EXPECT_EQ(i18n::t("continuous.node.docs"), "文档门");
  i18n::set_lang(Lang::ZhTw);
  EXPECT_EQ(i18n::t("continuous.node.docs"), "文件關卡");
}

TEST_F(Lookup, MissingKeyGivesEmptyOrTheKey) {
  for (Lang lang : i18n::kAllLangs) {
    i18n::set_lang(lang);
    EXPECT_EQ(i18n::t("no.such.key"), "");
    EXPECT_EQ(i18n::t_args("no.such.key", {"x"}), "");
    EXPECT_EQ(i18n::t_in(lang, "no.such.key"), "no.such.key");
    EXPECT_EQ(i18n::t_args_in(lang, "no.such.key", {"x"}), "no.such.key");
  }
  // The key's own placeholders are filled when the key comes back.
  EXPECT_EQ(i18n::t_args_in(Lang::En, "missing {}", {"x"}), "missing x");
}

TEST_F(Lookup, ExplicitLanguageIgnoresCurrentLanguage) {
  i18n::set_lang(Lang::ZhTw);
  EXPECT_EQ(i18n::t_in(Lang::En, "lang.picker.title"), "Choose interface language");
  EXPECT_EQ(i18n::t_in(Lang::ZhCn, "lang.picker.title"), "选择界面语言");
  EXPECT_EQ(i18n::t_args_in(Lang::En, "lang.current", {"English"}), "Current interface language: English");
  EXPECT_EQ(i18n::t_args_in(Lang::ZhTw, "lang.current", {"繁體中文"}), "目前介面語言：繁體中文");
}

TEST_F(Lookup, TextsKeepLeadingLineBreaksAndSpaces) {
  EXPECT_TRUE(i18n::t_in(Lang::En, "init.design_files").starts_with("\n  "));
  EXPECT_TRUE(i18n::t_in(Lang::ZhCn, "delivery.latest_zip").starts_with("\n  "));
  EXPECT_EQ(i18n::t_in(Lang::En, "doctor.templates_label"), "  templates: ");
}

TEST_F(Lookup, ArgumentsFillInCallerOrder) {
  EXPECT_EQ(i18n::t_args_in(Lang::En, "continuous.tool_call_blocked", {"frontend", "QK-SEC-001", "secret", "a.ts"}),
            "[gov] frontend phase: base tool call tripped QK-SEC-001 — secret (target: a.ts)");
  EXPECT_EQ(i18n::t_args_in(Lang::En, "diag.transient_retry", {"docs", "timeout", "500", "1", "3", "hint"}),
            "[warn] Worker call failed transiently (docs phase: timeout); retrying in 500ms (1/3)… (hint)");
  // The history heading is part of the prompt the base reads, in each language.
  EXPECT_EQ(i18n::t_args_in(Lang::ZhCn, "chat.director_build_with_history", {"user: hi\n\n", "goal"}),
            "## 此前对话\nuser: hi\n\n\n\n---\n\ngoal");
  EXPECT_EQ(i18n::t_args_in(Lang::ZhTw, "chat.director_build_with_history", {"h", "g"}), "## 先前對話\nh\n\n---\n\ng");
  EXPECT_EQ(i18n::t_args_in(Lang::En, "chat.director_build_with_history", {"h", "g"}),
            "## Conversation so far\nh\n\n---\n\ng");
}

TEST_F(Lookup, ViewsStayValidAcrossLanguageChanges) {
  i18n::set_lang(Lang::En);
  const std::string_view before = i18n::t("common.cancel");
  i18n::set_lang(Lang::ZhCn);
  EXPECT_EQ(before, "Cancel");
  EXPECT_NE(i18n::t("common.cancel"), before);
}

TEST(Lang, CodesAndNativeNames) {
  EXPECT_EQ(i18n::code(Lang::ZhCn), "zh-CN");
  EXPECT_EQ(i18n::code(Lang::ZhTw), "zh-TW");
  EXPECT_EQ(i18n::code(Lang::En), "en");
  EXPECT_EQ(i18n::native_name(Lang::ZhCn), "简体中文");
  EXPECT_EQ(i18n::native_name(Lang::ZhTw), "繁體中文");
  EXPECT_EQ(i18n::native_name(Lang::En), "English");
}

TEST(Lang, StoredByteMapsUnknownValuesToSimplifiedChinese) {
  EXPECT_EQ(i18n::lang_from_byte(0), Lang::ZhCn);
  EXPECT_EQ(i18n::lang_from_byte(1), Lang::ZhTw);
  EXPECT_EQ(i18n::lang_from_byte(2), Lang::En);
  EXPECT_EQ(i18n::lang_from_byte(3), Lang::ZhCn);
  EXPECT_EQ(i18n::lang_from_byte(255), Lang::ZhCn);
}

TEST(ParseLangCode, AcceptsOnlyTheListedCodes) {
  struct Case {
    std::string_view input;
    std::optional<Lang> expected;
  };
  const Case cases[] = {
      {"zh", Lang::ZhCn},        {"CN", Lang::ZhCn},          {"zh_CN", Lang::ZhCn},
      {"zh-Hans", Lang::ZhCn},   {"tw", Lang::ZhTw},          {"zh-TW", Lang::ZhTw},
      {"zh_hk", Lang::ZhTw},     {"  ZH_Hant ", Lang::ZhTw},  {"C", Lang::En},
      {"POSIX", Lang::En},       {"en", Lang::En},            {"en_US", Lang::En},
      {"EN-gb", Lang::En},       {"\u3000en\u00a0", Lang::En},  // Unicode white space is trimmed
      {"", std::nullopt},        {"   ", std::nullopt},        {"zh-CN.UTF-8", std::nullopt},
      {"en_US.UTF-8", std::nullopt}, {"en-au", std::nullopt},  {"english", std::nullopt},
      {"zh-sg", std::nullopt},   {"ja", std::nullopt},         {"z h", std::nullopt},
      {"ZH\u0130", std::nullopt},  // only ASCII letters are lower-cased
  };
  for (const Case& c : cases) {
    EXPECT_EQ(i18n::parse_lang_code(c.input), c.expected) << "'" << c.input << "'";
  }
}

}  // namespace

namespace {

// A list inside a Chinese sentence takes the full-width separators, so the
// sentence keeps one width; an English one keeps its comma and semicolon.
TEST_F(Lookup, ListsJoinWithTheLanguagesSeparator) {
  const std::vector<std::string> three{"a.ts", "b.ts", "c.ts"};
  const struct {
    Lang lang;
    i18n::ListKind kind;
    std::size_t limit;
    std::string_view joined;
  } cases[] = {
      {Lang::En, i18n::ListKind::Items, 9, "a.ts, b.ts, c.ts"},
      {Lang::En, i18n::ListKind::Clauses, 9, "a.ts; b.ts; c.ts"},
      {Lang::ZhCn, i18n::ListKind::Items, 9, "a.ts、b.ts、c.ts"},
      {Lang::ZhCn, i18n::ListKind::Clauses, 9, "a.ts；b.ts；c.ts"},
      {Lang::ZhTw, i18n::ListKind::Items, 2, "a.ts、b.ts"},
      {Lang::ZhTw, i18n::ListKind::Clauses, 1, "a.ts"},
      {Lang::ZhCn, i18n::ListKind::Items, 0, ""},
  };
  for (const auto& c : cases) {
    i18n::set_lang(c.lang);
    EXPECT_EQ(i18n::join_list(three, c.kind, c.limit), c.joined) << i18n::code(c.lang);
  }
  EXPECT_EQ(i18n::join_list(std::vector<std::string>{}), "");
}

}  // namespace
