#pragma once

// The command fixture with helpers that read an open page back.

#include <string>

#include "support/temp_dir.hpp"
#include "tui/commands/command_fixture.hpp"

namespace tolvar::tui::test {

class PageTest : public CommandTest {
 protected:
  // The open page's lines joined with line feeds (one after each line).
  std::string page_text() const {
    EXPECT_TRUE(app.page.has_value());
    if (!app.page) return {};
    std::string out;
    for (const std::string& line : app.page->lines) out += line + "\n";
    return out;
  }
  std::string page_title() const { return app.page ? app.page->title : std::string(); }

  void write(const std::filesystem::path& relative, std::string_view bytes) const {
    test_support::write_file(root() / relative, bytes);
  }
};

}  // namespace tolvar::tui::test
