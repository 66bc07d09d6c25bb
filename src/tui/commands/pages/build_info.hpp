#pragma once

// What the build stamps into the program besides its version: the source
// revision it was built from ("unreleased" unless the build names one) and
// the project's home address.

#include <string_view>

namespace tolvar::tui::pages {

std::string_view source_revision();
std::string_view project_home();

}  // namespace tolvar::tui::pages
