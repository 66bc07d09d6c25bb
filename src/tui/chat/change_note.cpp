#include "tui/chat/change_note.hpp"

#include <map>
#include <set>

#include "core/text.hpp"
#include "tui/app/build_card.hpp"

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
  if (!changed) return std::nullopt;
  if (changed->empty()) {
    if (reply_claims_change)
      return "[note] 本轮无文件变更\n[warn] 底座报告了改动,但工作区没有实际文件变更 —— 可能未真正落盘或为复述,请核对 / "
             "base reported changes but the working tree is unchanged — verify before trusting";
    return "[note] 本轮无文件变更 / no file changes this turn";
  }
  std::string note = "[note] 本轮实际文件变更: ";
  for (std::size_t i = 0; i < changed->size() && i < kListedPaths; ++i) {
    if (i > 0) note += ", ";
    note += (*changed)[i];
  }
  if (changed->size() > kListedPaths) note += " ... (+" + std::to_string(changed->size() - kListedPaths) + ")";
  return note;
}

}  // namespace tolvar::tui::chat
