#pragma once

// The chat area's rows per transcript entry, kept between frames so that an
// unchanged entry is not rendered and wrapped again. An entry is found by a
// hash of its whole content and of every switch its look depends on; what a
// frame did not use is dropped at its end, so the cache never outgrows the
// transcript.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "i18n/lang.hpp"
#include "tui/app/chat_message.hpp"
#include "tui/render/palette.hpp"
#include "tui/render/row_block.hpp"

namespace tolvar::tui::render {

class LayoutCache {
 public:
  // Starts a frame. A new wrap width or theme drops every layout; true when
  // it did.
  bool begin_frame(std::size_t width, Theme theme);
  // The layout stored under `key`, marked as used by this frame; null when
  // there is none. The pointer stays valid until the next `sweep`.
  const RowBlock* find(std::uint64_t key);
  // Stores `block` under `key` as used by this frame.
  const RowBlock& store(std::uint64_t key, RowBlock block);
  // Drops every layout this frame did not use.
  void sweep();

  std::size_t size() const noexcept { return layouts_.size(); }

 private:
  struct Entry {
    RowBlock block;
    std::uint64_t generation = 0;
  };
  std::unordered_map<std::uint64_t, Entry> layouts_;
  std::size_t width_ = 0;
  Theme theme_;
  std::uint64_t generation_ = 0;
};

// What an entry's rows depend on besides the entry itself.
struct LayoutSwitches {
  bool expand_all = false;
  i18n::Lang locale = i18n::Lang::En;
  i18n::Lang ui_lang = i18n::Lang::En;  // the gate block's language
  std::size_t width = 1;
  Theme theme;
};

// A 64-bit key covering every field of the entry and the switches.
std::uint64_t layout_key(const ChatMessage& entry, const LayoutSwitches& switches);

}  // namespace tolvar::tui::render
