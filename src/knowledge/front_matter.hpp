#pragma once

// The labels a knowledge document gives itself in its front matter: tags,
// difficulty, quality score and aliases (other names a reader may ask for the
// document by). Only these keys are read, line by line; a value that does not
// parse leaves the label as it was.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::knowledge {

struct FrontMatter {
  std::vector<std::string> tags;
  std::optional<std::string> difficulty;
  std::optional<std::uint32_t> quality_score;
  std::vector<std::string> aliases;

  bool operator==(const FrontMatter&) const = default;
};

// Reads the lines between the opening and the closing `---`: `tags:` and
// `aliases:` each as a bracketed list (which replaces the list), as `- item`
// lines below it or as one value (each appended); `difficulty:`;
// `quality_score:` as an unsigned 32-bit decimal with an optional "+".
// Later lines override earlier ones. Never fails.
FrontMatter parse_front_matter(const std::vector<std::string_view>& lines);

}  // namespace tolvar::knowledge
