/*
 * Checks that startup takes the language from the config file first and from the environment when
 * the file gives no usable one.
 */
#include "app/user_locale.hpp"

#include <gtest/gtest.h>

#include "i18n/locale.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app {
namespace {

using test_support::ScopedEnv;

TEST(InitLocale, TheConfiguredLanguageWinsOverTheEnvironmentAndAnUnknownOneFallsThrough) {
  test_support::TempDir dir;
  // init_locale changes the process-wide language, which this restores. Simplified Chinese is none
  // of the expected results, so it cannot pass by being left over.
  test_support::ScopedLang keep(i18n::Lang::ZhCn);
  ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().c_str());
  // LC_ALL and LC_MESSAGES outrank LANG, so inherited values must not decide.
  ScopedEnv all("LC_ALL", nullptr);
  ScopedEnv messages("LC_MESSAGES", nullptr);
  ScopedEnv lang("LANG", "en_US.UTF-8");

  test_support::write_file(dir.path() / "tolvar" / "config.toml", "lang = \"zh_tw\"\n");
  EXPECT_EQ(init_locale(), i18n::Lang::ZhTw);
  EXPECT_EQ(i18n::current_lang(), i18n::Lang::ZhTw);

  test_support::write_file(dir.path() / "tolvar" / "config.toml", "lang = \"fr\"\n");
  EXPECT_EQ(init_locale(), i18n::Lang::En);

  // An unusable file reads as no configuration: the environment decides.
  test_support::write_file(dir.path() / "tolvar" / "config.toml", "lang = 3\n");
  EXPECT_EQ(init_locale(), i18n::Lang::En);
}

}  // namespace
}  // namespace tolvar::app
