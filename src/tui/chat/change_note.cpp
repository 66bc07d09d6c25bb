/*
 * Finds which paths differ between two git status listings and words the result as one localized
 * note. Each listing becomes a map from path to status line, changed_entries compares the two maps
 * in both directions, and turn_change_note turns the resulting list into text. No state is kept
 * between calls.
 */
#include "tui/chat/change_note.hpp"

#include <map>
#include <set>

#include "core/text.hpp"
#include "tui/app/build_card.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::tui::chat {

namespace {

constexpr std::size_t kListedPaths = 20;

std::map<std::string, std::string> status_by_path(std::string_view listing) {
  std::map<std::string, std::string> out;
  while (!listing.empty()) {
    const std::size_t nl = listing.find('\n');
    std::string_view line = listing.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (std::optional<std::string> path = porcelain_path(line)) out[*path] = std::string(text::trim_end(line));
    // A last line without a newline ends here. Going on would compute npos + 1, which wraps to 0,
    // so nothing would be removed and the loop would never end.
    if (nl == std::string_view::npos) break;
    listing.remove_prefix(nl + 1);
  }
  return out;
}

}  // namespace

std::vector<std::string> changed_entries(std::string_view before, std::string_view after) {
  const auto old_status = status_by_path(before);
  const auto new_status = status_by_path(after);
  std::set<std::string> changed;
  for (const auto& [path, line] : new_status) {
    const auto found = old_status.find(path);
    if (found == old_status.end() || found->second != line) changed.insert(path);
  }
  for (const auto& [path, line] : old_status)
    if (!new_status.contains(path)) changed.insert(path);
  return {changed.begin(), changed.end()};
}

std::optional<std::string> turn_change_note(const std::optional<std::vector<std::string>>& changed,
                                            bool reply_claims_change) {
  // No list means no comparison could be made, which differs from an empty list.
  if (!changed) return std::nullopt;
  if (changed->empty()) {
    return std::string(i18n::t(reply_claims_change ? "chat.no_changes_claimed" : "chat.no_changes"));
  }
  std::string listed;
  for (std::size_t i = 0; i < changed->size() && i < kListedPaths; ++i) {
    if (i > 0) listed += ", ";
    listed += (*changed)[i];
  }
  // With 23 changed paths the first 20 are listed and " ... (+3)" follows.
  if (changed->size() > kListedPaths) listed += " ... (+" + std::to_string(changed->size() - kListedPaths) + ")";
  return i18n::t_args("chat.changes_listed", {listed});
}

}  // namespace tolvar::tui::chat
