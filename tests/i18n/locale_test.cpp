// Resolving the interface language from configuration and environment.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "i18n/lang.hpp"
#include "i18n/locale.hpp"

namespace {

using tolvar::i18n::Lang;
namespace i18n = tolvar::i18n;

// Checks which input decides the language by handing the resolver a fake environment instead of
// the process's own. Each reader is a lambda that answers a variable name with its text, or with
// nullopt when it is unset. A table covers the outcomes, two recording readers check which
// variables are asked for, and a further test checks the reported source and detail. The last test
// changes the language held by the process, so it sets a fixed one before it ends.
struct Case {
  const char* name;
  std::optional<std::string_view> configured;
  std::map<std::string, std::string> env;
  Lang expected;
};

TEST(DetectLocale, FirstRuleThatYieldsWins) {
  const Case cases[] = {
      {"configured code wins over env", "zh_tw", {{"LANG", "en_US.UTF-8"}}, Lang::ZhTw},
      {"configured unknown is ignored", "fr", {{"LANG", "en_US.UTF-8"}}, Lang::En},
      {"configured empty is ignored", "", {{"LANG", "zh_TW.UTF-8"}}, Lang::ZhTw},
      {"empty LC_ALL is skipped", std::nullopt, {{"LC_ALL", ""}, {"LANG", "zh_TW.UTF-8"}}, Lang::ZhTw},
      {"C decides for English, later ones unread", std::nullopt,
       {{"LC_ALL", "C"}, {"LANG", "zh_TW.UTF-8"}}, Lang::En},
      {"C.UTF-8 reads as C", std::nullopt, {{"LANG", "C.UTF-8"}}, Lang::En},
      {"encoding and modifier are cut", std::nullopt, {{"LANG", "zh_TW.UTF-8@radical"}}, Lang::ZhTw},
      {"zh_TW.UTF-8 reads as zh-TW", std::nullopt, {{"LANG", "zh_TW.UTF-8"}}, Lang::ZhTw},
      {"a LANGUAGE list counts by its first entry", std::nullopt, {{"LANGUAGE", "en_US:zh_CN"}}, Lang::En},
      {"LC_MESSAGES before LANG", std::nullopt, {{"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "zh_TW"}}, Lang::En},
      {"LANGUAGE is last", std::nullopt, {{"LANGUAGE", "zh_HK"}}, Lang::ZhTw},
      {"simplified locale", std::nullopt, {{"LANG", "zh_CN.UTF-8"}}, Lang::ZhCn},
      {"Singapore is simplified", std::nullopt, {{"LANG", "zh_SG.UTF-8"}}, Lang::ZhCn},
      {"Macau is traditional", std::nullopt, {{"LANG", "zh_MO"}}, Lang::ZhTw},
      {"hant script is traditional", std::nullopt, {{"LANG", "ZH-Hant"}}, Lang::ZhTw},
      {"english locale", std::nullopt, {{"LANG", "en_US.UTF-8"}}, Lang::En},
      {"english upper-case", std::nullopt, {{"LC_ALL", "EN_AU"}}, Lang::En},
      {"a language without a catalog reads English", std::nullopt, {{"LANG", "de_DE.UTF-8"}}, Lang::En},
      {"POSIX is English", std::nullopt, {{"LC_ALL", "POSIX"}}, Lang::En},
      {"nothing set gives English", std::nullopt, {}, Lang::En},
  };
  for (const Case& c : cases) {
    // The reader holds the current case by reference, so it is built anew in each pass and must
    // not outlive it. An absent name gives nullopt, while a row such as LC_ALL="" gives an empty
    // string, which keeps unset and empty apart.
    const i18n::EnvReader reader = [&](const char* name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(i18n::detect_locale(c.configured, reader), c.expected) << c.name;
  }
}

// LC_ALL is unset, so the search moves on; LC_MESSAGES answers "C", which settles on English. LANG
// and LANGUAGE must then not be asked for at all.
TEST(DetectLocale, StopsReadingAtTheFirstNonEmptyVariable) {
  std::vector<std::string> read;
  const i18n::EnvReader reader = [&](const char* name) -> std::optional<std::string> {
    read.emplace_back(name);
    if (std::string(name) == "LC_MESSAGES") return std::string("C");
    return std::nullopt;
  };
  EXPECT_EQ(i18n::detect_locale(std::nullopt, reader), Lang::En);
  // Comparing the whole vector pins the order and the number of reads: an extra, repeated or
  // swapped read fails even if the language is right.
  EXPECT_EQ(read, (std::vector<std::string>{"LC_ALL", "LC_MESSAGES"}));
}

TEST(DetectLocale, ConfiguredCodeReadsNoEnvironment) {
  bool read_any = false;
  const i18n::EnvReader reader = [&](const char*) -> std::optional<std::string> {
    read_any = true;
    return std::nullopt;
  };
  EXPECT_EQ(i18n::detect_locale("en", reader), Lang::En);
  EXPECT_FALSE(read_any);
}

TEST(ResolveLocale, SaysWhatDecided) {
  const auto env_of = [](std::map<std::string, std::string> env) {
    // The map is moved into the closure, so the returned reader owns its data and stays usable
    // after env_of has returned.
    return i18n::EnvReader([env = std::move(env)](const char* name) -> std::optional<std::string> {
      const auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
  };
  const auto configured = i18n::resolve_locale("zh-CN", env_of({{"LANG", "en_US.UTF-8"}}));
  EXPECT_EQ(configured.lang, Lang::ZhCn);
  EXPECT_EQ(configured.source, i18n::LocaleSource::Config);
  EXPECT_EQ(configured.detail, "zh-CN");

  // "fr" is not accepted as a configured code, so the environment decides, and the detail names
  // the variable with its full, uncut value.
  const auto from_env = i18n::resolve_locale("fr", env_of({{"LC_MESSAGES", "zh_TW.UTF-8"}}));
  EXPECT_EQ(from_env.lang, Lang::ZhTw);
  EXPECT_EQ(from_env.source, i18n::LocaleSource::Environment);
  EXPECT_EQ(from_env.detail, "LC_MESSAGES=zh_TW.UTF-8");

  // A set variable whose language has no catalog counts as Default, not Environment, yet the
  // detail still names it.
  const auto unknown = i18n::resolve_locale(std::nullopt, env_of({{"LANG", "de_DE.UTF-8"}}));
  EXPECT_EQ(unknown.lang, Lang::En);
  EXPECT_EQ(unknown.source, i18n::LocaleSource::Default);
  EXPECT_EQ(unknown.detail, "LANG=de_DE.UTF-8");

  const auto nothing = i18n::resolve_locale(std::nullopt, env_of({}));
  EXPECT_EQ(nothing.source, i18n::LocaleSource::Default);
  EXPECT_TRUE(nothing.detail.empty());
}

TEST(ApplyLocale, StoresTheResolvedLanguage) {
  EXPECT_EQ(i18n::apply_locale("zh-TW"), Lang::ZhTw);
  EXPECT_EQ(i18n::current_lang(), Lang::ZhTw);
  EXPECT_EQ(i18n::apply_locale("en"), Lang::En);
  EXPECT_EQ(i18n::current_lang(), Lang::En);
  // Later tests in the same process would otherwise start in English. The checks above are EXPECT,
  // which does not leave the test on failure, so this line still runs.
  i18n::set_lang(Lang::ZhCn);
}

}  // namespace
