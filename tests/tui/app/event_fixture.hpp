#pragma once

// An App over a fresh project directory and HOME, in English, for the
// event-handling tests; instants are fixed offsets from one base instant.

#include <chrono>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "tui/app/app.hpp"

namespace tolvar::tui::test {

inline Instant at_seconds(double seconds) {
  return Instant{} + std::chrono::hours(1000) +
         std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(seconds));
}

inline const std::string& text_of(const ChatMessage& entry) { return std::get<std::string>(entry.kind); }

// An App in English with no project directory.
inline App english_app() {
  App app;
  app.lang = i18n::Lang::En;
  return app;
}

class AppTest : public ::testing::Test {
 protected:
  AppTest() : home_env_("HOME", home_.path().c_str()) {
    app.project_root = root_.path();
    app.lang = i18n::Lang::En;
  }

  const std::filesystem::path& root() const { return root_.path(); }

  test_support::TempDir home_;
  test_support::TempDir root_;
  test_support::ScopedEnv home_env_;

 public:
  App app;
};

}  // namespace tolvar::tui::test
