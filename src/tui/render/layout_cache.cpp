/*
 * Builds a content key for a transcript entry and keeps finished row blocks under it. A frame runs
 * begin_frame, then find or store for each entry, then sweep. The generation counter ties these
 * together: begin_frame raises it, find and store stamp it on what they touch, and sweep erases
 * blocks with an older stamp.
 */
#include "tui/render/layout_cache.hpp"

#include <functional>
#include <string_view>
#include <utility>
#include <variant>

namespace tolvar::tui::render {

namespace {

// splitmix64's finaliser: spreads every input bit over the whole word.
constexpr std::uint64_t mix(std::uint64_t value) noexcept {
  // Without this addition zero would map to zero, as the shifts and multiplications below keep it.
  value += 0x9E3779B97F4A7C15ULL;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
  return value ^ (value >> 31);
}

class Hasher {
 public:
  Hasher& add(std::uint64_t value) noexcept {
    // The old state goes into each step, so the order of the added values matters.
    state_ = mix(state_ ^ mix(value));
    return *this;
  }
  // Length first, so that adjacent texts cannot trade bytes unnoticed.
  Hasher& add(std::string_view text) noexcept {
    add(text.size());
    // std::hash is only stable within one run of the program, so keys must not be saved or shared
    // between processes.
    return add(static_cast<std::uint64_t>(std::hash<std::string_view>{}(text)));
  }
  // The leading flag keeps a missing text apart from an empty one.
  Hasher& add_optional(const std::optional<std::string>& text) noexcept {
    add(text.has_value() ? 1 : 0);
    return text ? add(std::string_view(*text)) : *this;
  }
  std::uint64_t value() const noexcept { return state_; }

 private:
  std::uint64_t state_ = 0x243F6A8885A308D3ULL;
};

// A field that changes how the entry looks must be added here, or find returns the old rows after
// it changes.
void hash_body(Hasher& hasher, const ToolCall& call) {
  hasher.add(call.name).add(call.arg).add(static_cast<std::uint64_t>(call.status)).add_optional(call.result);
  hasher.add(call.merged ? 1 : 0).add(call.count).add(call.collapsed ? 1 : 0);
}

void hash_body(Hasher& hasher, const FileDiff& diff) {
  hasher.add(diff.path).add(diff.added).add(diff.removed).add(diff.collapsed ? 1 : 0).add(diff.hunks.size());
  for (const DiffHunk& hunk : diff.hunks) {
    // Counts go in before the items, so a line moved from one hunk to the next changes the key.
    hasher.add(hunk.lines.size());
    for (const DiffLine& line : hunk.lines) {
      // No number hashes as 0 and number n as n + 1, so line number 0 stays distinct from none.
      hasher.add(line.tag).add(line.line_no.has_value() ? 1 + std::uint64_t{*line.line_no} : 0).add(line.text);
      hasher.add(line.changed.size());
      for (const auto& range : line.changed) {
        hasher.add(range.size());
        for (const std::uint64_t bound : range) hasher.add(bound);
      }
    }
  }
}

void hash_body(Hasher& hasher, const std::string& text) { hasher.add(std::string_view(text)); }

}  // namespace

bool LayoutCache::begin_frame(std::size_t width, Theme theme) {
  ++generation_;
  if (width == width_ && theme == theme_) return false;
  layouts_.clear();
  width_ = width;
  theme_ = theme;
  return true;
}

const RowBlock* LayoutCache::find(std::uint64_t key) {
  const auto found = layouts_.find(key);
  if (found == layouts_.end()) return nullptr;
  found->second.generation = generation_;
  return &found->second.block;
}

// Replaces a block already stored under the key. The returned reference survives later stores,
// since unordered_map does not move its elements when it grows.
const RowBlock& LayoutCache::store(std::uint64_t key, RowBlock block) {
  Entry& entry = layouts_[key];
  entry.block = std::move(block);
  entry.generation = generation_;
  return entry.block;
}

void LayoutCache::sweep() {
  std::erase_if(layouts_, [&](const auto& item) { return item.second.generation != generation_; });
}

std::uint64_t layout_key(const ChatMessage& entry, const LayoutSwitches& switches) {
  Hasher content;
  content.add(static_cast<std::uint64_t>(entry.role)).add(entry.collapsed ? 1 : 0).add(entry.kind.index());
  // Each alternative of kind needs a hash_body that accepts it; the index added above separates
  // alternatives whose bodies hash alike.
  std::visit([&](const auto& body) { hash_body(content, body); }, entry.kind);
  Hasher key;
  key.add(content.value()).add(switches.expand_all ? 1 : 0);
  key.add(static_cast<std::uint64_t>(switches.locale)).add(static_cast<std::uint64_t>(switches.ui_lang));
  key.add(switches.width).add(switches.theme.light ? 1 : 0).add(switches.theme.mono ? 1 : 0);
  return key.value();
}

}  // namespace tolvar::tui::render
