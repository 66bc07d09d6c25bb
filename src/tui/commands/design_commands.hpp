#pragma once

// Picking the visual direction and the page structure the base follows:
// `/design <name>` chooses a design system and `/template <name>` a seed
// template, both Markdown files under the project's `knowledge` folder. The
// choice is kept in the user configuration.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/app/app.hpp"

namespace tolvar::tui {

// The design-system pages this command opens: the short summary of one
// design-system file, and the page listing the design systems.
struct DesignPages {
  std::function<std::string(const std::filesystem::path& file)> summary;
  std::function<void(App& app, const std::vector<std::string>& names)> open_list;
};

// `/design [name]`.
Action slash_design(App& app, std::string_view args, const DesignPages& pages, Instant now);

// `/template [name]`.
Action slash_template(App& app, std::string_view args, Instant now);

}  // namespace tolvar::tui
