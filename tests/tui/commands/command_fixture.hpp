#pragma once

// An App over a fresh project directory and HOME, in English, for the
// composer's command tests; helpers read the transcript back.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "i18n/catalog.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "tui/app/app.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui::test {

class CommandTest : public ::testing::Test {
 protected:
  CommandTest() : home_env_("HOME", home_.path().c_str()), profile_env_("USERPROFILE", nullptr) {
    app.project_root = root_.path();
    app.config_path = home_.path() / ".tolvar" / "config.toml";
    app.chat_id = "chat-1";
    app.lang = i18n::Lang::En;
    // Every shipped knowledge file is carried, as a small document of its own.
    app.shipped_knowledge = [](std::string_view path) -> std::optional<std::string> {
      return "---\nid: " + std::string(path) + "\n---\n\n# Title\n";
    };
  }

  const std::filesystem::path& root() const { return root_.path(); }
  const std::filesystem::path& home() const { return home_.path(); }

  // The text of the newest transcript entry (empty for a non-text entry).
  std::string last_text() const {
    if (app.transcript.empty()) return {};
    const auto* text = std::get_if<std::string>(&app.transcript.back().kind);
    return text ? *text : std::string();
  }
  ChatRole last_role() const { return app.transcript.back().role; }

  App app;
  Instant now = Instant::clock::now();

 private:
  test_support::TempDir home_;
  test_support::TempDir root_;
  test_support::ScopedEnv home_env_;
  test_support::ScopedEnv profile_env_;
};

// The English catalog text of `key`, its "{}" filled from `args`.
inline std::string en(std::string_view key) { return std::string(i18n::t_in(i18n::Lang::En, key)); }
inline std::string en(std::string_view key, std::initializer_list<std::string_view> args) {
  return i18n::t_args_in(i18n::Lang::En, key, args);
}

template <class T>
const T& as(const Action& action) {
  EXPECT_TRUE(std::holds_alternative<T>(action.kind)) << "variant index " << action.kind.index();
  static const T empty{};
  const T* value = std::get_if<T>(&action.kind);
  return value ? *value : empty;
}

}  // namespace tolvar::tui::test
