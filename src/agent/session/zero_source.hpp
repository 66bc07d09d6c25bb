#pragma once

// A reply that claims code was written, checked against the disk.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::agent::session {

// The block-aborted warning when `reply` claims a change but the project
// holds no real source file; nothing otherwise (the workspace is walked only
// for a claiming reply).
std::optional<std::string> zero_source_claim_warning(const std::filesystem::path& root, std::string_view reply);

}  // namespace tolvar::agent::session
