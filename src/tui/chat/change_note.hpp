#pragma once

// What a turn changed in the working tree, judged from `git status
// --porcelain` before and after it, and the note that tells the user, so a
// reply that claims changes the disk does not show is caught.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::tui::chat {

// The paths whose status line appeared, changed or went away between the
// two listings, in byte order, each once.
std::vector<std::string> changed_entries(std::string_view before, std::string_view after);

// The note for the changed paths (none without a listing); an empty list
// with a reply that claims changes gets the warning that nothing was written.
std::optional<std::string> turn_change_note(const std::optional<std::vector<std::string>>& changed,
                                            bool reply_claims_change);

}  // namespace tolvar::tui::chat
