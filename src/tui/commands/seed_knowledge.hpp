#pragma once

// The design systems, seed templates and seat methods `/init` scaffolds into
// a project's `knowledge/` folder, taken from the knowledge the program
// carries.

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::tui {

// The text of a carried knowledge file by its path under `knowledge/`
// ("design-systems/modern-minimal.md"); none when the program has no such file.
using ShippedKnowledge = std::function<std::optional<std::string>(std::string_view path)>;

// The 21 shipped files, relative to the project root, in the order written.
const std::array<std::string_view, 21>& shipped_knowledge_paths();

// Writes each shipped file that is missing under `root`, with CRLF line ends,
// and gives how many were written. Anything already there (a file, a folder
// or a link) is left alone, and nothing is written through a symbolic link.
// Failures, and files the program does not carry, are skipped.
std::size_t seed_knowledge_files(const std::filesystem::path& root, const ShippedKnowledge& shipped);

}  // namespace tolvar::tui
