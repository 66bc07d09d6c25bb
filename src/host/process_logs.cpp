/*
 * Keeps one process-wide flag and cuts long text down to a preview. Readers and writers alike
 * reach the flag through display_switch(), so the environment is read before the first load or
 * store and cannot overwrite a later setting. truncate_preview does not consult the flag: its
 * caller passes `verbose`.
 */
#include "host/process_logs.hpp"

#include <atomic>
#include <mutex>

#include "core/env.hpp"
#include "core/text.hpp"

namespace tolvar::host {

namespace {

std::atomic<bool>& display_switch() {
  static std::atomic<bool> on{false};
  static std::once_flag once;
  std::call_once(once, [] {
    const auto value = env::get("TOLVAR_SHOW_PROCESS_LOGS");
    if (!value) return;
    const std::string word = text::to_lower_ascii(text::trim(*value));
    on.store(word == "1" || word == "on" || word == "yes" || word == "true", std::memory_order_relaxed);
  });
  return on;
}

}  // namespace

bool process_logs_enabled() { return display_switch().load(std::memory_order_relaxed); }

void enable_process_logs() { set_process_logs(true); }

void set_process_logs(bool on) { display_switch().store(on, std::memory_order_relaxed); }

std::string truncate_preview(std::string_view text, std::size_t max, bool verbose) {
  // Malformed bytes are replaced first, because the counting and skipping below step by whole
  // characters.
  const std::string owned = text::is_valid_utf8(text) ? std::string(text) : text::decode_utf8_lossy(text);
  const std::size_t count = text::char_count(owned);
  if (count <= max) return owned;
  if (!verbose) return std::string(text::truncate_chars(owned, max));
  // The last `max` characters: skip the first count - max.
  std::size_t pos = 0;
  const std::string_view all(owned);
  for (std::size_t skipped = 0; skipped < count - max; ++skipped) (void)text::next_code_point(all, pos);
  std::string_view tail = all.substr(pos);
  const std::size_t newline = tail.find('\n');
  // A newline that ends the tail is no cut point, as nothing would remain. With max 4, "ab\ncd\n"
  // leaves "\ncd\n", then "cd\n".
  if (newline != std::string_view::npos && newline + 1 < tail.size()) tail.remove_prefix(newline + 1);
  return "[... log tail ...]\n" + std::string(tail);
}

}  // namespace tolvar::host
