/*
 * Replaces image paths and long pastes by short chips in the composer text, and keeps each chip
 * matched to what it stands for. A chip is ordinary text in app.input: image chip k belongs to the
 * k-th attachment, while a paste chip is matched by its label and, among equal labels, by order.
 * handle_paste adds chips, forget_pastes_in and reconcile_attachments keep the lists in step with
 * edits, and expand_chips puts the content back. Chips are found by building their label again, so
 * the text must hold them in the app's current language.
 */
#include "tui/composer/chips.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/composer/line_editor.hpp"

namespace tolvar::tui {

namespace fs = std::filesystem;

namespace {

// A last line counts with or without its line feed: "a\nb" and "a\nb\n" are both 2. Empty text
// counts as 1.
std::size_t line_count(std::string_view text) {
  const auto feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  const std::size_t count = feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
  return std::max<std::size_t>(count, 1);
}

// Looks at the ending only, in any ASCII case; whether the file exists is left to usable_image.
bool is_image_name(std::string_view line) {
  const std::string lower = text::to_lower_ascii(unquote_unescape(line));
  for (const std::string_view ext : {".png", ".jpg", ".jpeg", ".gif", ".webp"}) {
    if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) return true;
  }
  return false;
}

// The canonical path of a usable image file: a regular, non-empty file
// reached without a link at the named place.
std::optional<fs::path> usable_image(const std::string& path) {
  std::error_code ec;
  // symlink_status looks at the link itself. This has to come before canonical, which would
  // resolve the link and hide it.
  const fs::file_status link = fs::symlink_status(path, ec);
  if (ec || fs::is_symlink(link) || !fs::is_regular_file(link)) return std::nullopt;
  const fs::path canonical = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  const auto size = fs::file_size(canonical, ec);
  if (ec || size == 0) return std::nullopt;
  return canonical;
}

std::size_t free_chars(const App& app) {
  const std::size_t count = text::char_count(app.input);
  // The input may already be over the limit, where a plain subtraction would wrap to a huge
  // number.
  return count < kComposerMaxChars ? kComposerMaxChars - count : 0;
}

// The paste chips' spans, each entry taking the first occurrence of its
// text that no earlier entry took.
std::vector<std::optional<ChipSpan>> paste_spans(const App& app) {
  std::vector<std::optional<ChipSpan>> spans;
  // Pastes with the same line count share a label. Remembering the positions taken gives the
  // second such entry the second chip, not the first one again.
  std::vector<std::size_t> taken;
  for (const std::string& pasted : app.pastes) {
    const std::string chip = paste_chip(app.lang, pasted);
    std::optional<ChipSpan> found;
    for (std::size_t at = app.input.find(chip); at != std::string::npos; at = app.input.find(chip, at + chip.size())) {
      if (std::find(taken.begin(), taken.end(), at) != taken.end()) continue;
      found = ChipSpan{at, at + chip.size()};
      taken.push_back(at);
      break;
    }
    spans.push_back(found);
  }
  return spans;
}

}  // namespace

std::string image_chip(i18n::Lang lang, std::size_t number) {
  return "[" + std::string(i18n::t_in(lang, "attach.image")) + " " + std::to_string(number) + "]";
}

std::string paste_chip(i18n::Lang lang, std::string_view pasted) {
  const std::string count = std::to_string(line_count(pasted));
  return "[" + i18n::t_args_in(lang, "attach.paste", {count}) + "]";
}

// Image spans come first, then paste spans, so the result is not in text order. Attachments and
// pastes without a chip in the text add nothing.
std::vector<ChipSpan> chip_spans(const App& app) {
  std::vector<ChipSpan> spans;
  for (std::size_t k = 1; k <= app.attachments.size(); ++k) {
    const std::string chip = image_chip(app.lang, k);
    if (const std::size_t at = app.input.find(chip); at != std::string::npos) spans.push_back({at, at + chip.size()});
  }
  for (const auto& span : paste_spans(app)) {
    if (span) spans.push_back(*span);
  }
  return spans;
}

// Call it before the range is erased, while the spans still fit the text. With two equal labels,
// deleting the first chip would otherwise hand the second chip to the first entry, and the wrong
// text would be sent on expansion.
void forget_pastes_in(App& app, std::size_t start, std::size_t end) {
  if (app.pastes.empty() || start >= end) return;
  const auto spans = paste_spans(app);
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    // Both ranges exclude their end, so a chip that merely touches the range is kept. An entry
    // without a chip is kept too.
    const bool touched = spans[i] && spans[i]->start < end && start < spans[i]->end;
    if (!touched) kept.push_back(std::move(app.pastes[i]));
  }
  app.pastes = std::move(kept);
}

void reconcile_attachments(App& app) {
  // Images: the chips still found, in text order, renumbered 1, 2, ….
  std::vector<std::pair<ChipSpan, std::size_t>> found;  // span, attachment index
  for (std::size_t k = 1; k <= app.attachments.size(); ++k) {
    const std::string chip = image_chip(app.lang, k);
    if (const std::size_t at = app.input.find(chip); at != std::string::npos) found.push_back({{at, at + chip.size()}, k - 1});
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
  // The text is rebuilt only when a chip is missing or out of order. With attachments A, B and C
  // and the chips 3 and 1 left in the text, the list becomes C, A and the chips are renumbered 1
  // and 2.
  bool in_order = found.size() == app.attachments.size();
  for (std::size_t i = 0; in_order && i < found.size(); ++i) in_order = found[i].second == i;
  if (!in_order) {
    std::vector<fs::path> kept;
    std::string rebuilt;
    std::size_t copied = 0;
    std::optional<std::size_t> cursor;
    for (const auto& [span, index] : found) {
      // A new number can change a chip's length, as from 10 to 9, so the cursor is carried over by
      // its distance from the last copied position.
      if (!cursor && app.cursor <= span.start) cursor = rebuilt.size() + (app.cursor - copied);
      rebuilt.append(app.input, copied, span.start - copied);
      // The attachment goes in first, so the size of the list is the chip's new number.
      kept.push_back(app.attachments[index]);
      rebuilt += image_chip(app.lang, kept.size());
      // A cursor inside a renumbered chip stands after it.
      if (!cursor && app.cursor < span.end) cursor = rebuilt.size();
      copied = span.end;
    }
    if (!cursor) cursor = rebuilt.size() + (std::max(app.cursor, copied) - copied);
    rebuilt.append(app.input, copied);
    app.input = std::move(rebuilt);
    app.attachments = std::move(kept);
    app.cursor = std::min(*cursor, app.input.size());
  }
  // Pastes: entries whose chip is gone are dropped, the rest keep their order.
  const auto spans = paste_spans(app);
  std::vector<std::string> pastes;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (spans[i]) pastes.push_back(std::move(app.pastes[i]));
  }
  app.pastes = std::move(pastes);
  app.cursor = text::floor_char_boundary(app.input, std::min(app.cursor, app.input.size()));
}

// Works on a copy and trusts the numbering, so the lists must match the text by now. Images go
// first, so text in a paste that looks like an image chip is left alone.
std::string expand_chips(const App& app, std::string_view line) {
  std::string out(line);
  for (std::size_t k = 1; k <= app.attachments.size(); ++k) {
    const std::string chip = image_chip(app.lang, k);
    const std::string content = "@" + app.attachments[k - 1].string();
    // The search resumes behind the inserted path, so a path that itself contains the chip's text
    // cannot loop forever.
    for (std::size_t at = out.find(chip); at != std::string::npos; at = out.find(chip, at + content.size())) {
      out.replace(at, chip.size(), content);
    }
  }
  for (const std::string& pasted : app.pastes) {
    const std::string chip = paste_chip(app.lang, pasted);
    // Each entry replaces one chip only, which leaves the next chip of the same label to the next
    // entry.
    if (const std::size_t at = out.find(chip); at != std::string::npos) out.replace(at, chip.size(), pasted);
  }
  return out;
}

std::string unquote_unescape(std::string_view line) {
  std::string_view s = text::trim(line);
  if (s.size() >= 7 && s.substr(0, 7) == "file://") s.remove_prefix(7);
  // The length check keeps a single quote mark from counting as both ends.
  if (s.size() >= 2 && ((s.front() == '\'' && s.back() == '\'') || (s.front() == '"' && s.back() == '"'))) {
    s = s.substr(1, s.size() - 2);
  }
  return std::string(s);
}

// Turns CR LF and lone CR into a line feed and removes terminal escape sequences: ESC "[31m"
// before a word vanishes and the word stays. Other control characters pass through.
std::string normalise_paste(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r') {
      out += '\n';
      i += (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (c != '\x1b') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) break;  // a lone ESC at the end
    const char kind = text[i + 1];
    if (kind == 'P' || kind == ']' || kind == '_') {
      // A string ends at BEL or ESC backslash; without one the rest goes.
      std::size_t j = i + 2;
      while (j < text.size() && text[j] != '\x07' && !(text[j] == '\x1b' && j + 1 < text.size() && text[j + 1] == '\\')) ++j;
      if (j >= text.size()) break;
      i = j + (text[j] == '\x07' ? 1 : 2);
    } else if (kind == '[') {
      // This kind of sequence runs up to its first byte from 0x40 to 0x7E; if none comes, the rest
      // of the paste is dropped.
      std::size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7E)) ++j;
      if (j >= text.size()) break;
      i = j + 1;
    } else {
      // ESC and the next byte; the rest of a character cut so goes too.
      i += 2;
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

void handle_paste(App& app, std::string_view raw, Instant now) {
  app.last_kill = KillDirection::None;
  app.yank_active = false;
  const std::string text = normalise_paste(raw);

  const std::vector<std::string_view> lines = text::split_lines(text::trim(text));
  // all_of is true for an empty list, so an empty paste has to be ruled out first.
  const bool image_paste = !lines.empty() && std::all_of(lines.begin(), lines.end(), is_image_name);
  if (image_paste) {
    bool attached = false;
    for (const std::string_view line : lines) {
      const std::string chip = image_chip(app.lang, app.attachments.size() + 1);
      if (free_chars(app) < text::char_count(chip)) continue;
      const auto path = usable_image(unquote_unescape(line));
      if (!path) continue;
      app.attachments.push_back(*path);
      insert_str_at_cursor(app, chip, now);
      insert_str_at_cursor(app, " ", now);
      attached = true;
    }
    // When no image could be attached, the paste goes on as ordinary text.
    if (attached) {
      // A new chip takes the highest number even when it lands before older ones, so the chips are
      // renumbered in text order.
      reconcile_attachments(app);
      return;
    }
  }

  if (line_count(text) > kPasteChipLines || text::char_count(text) > kPasteChipChars) {
    const std::string chip = paste_chip(app.lang, text);
    if (free_chars(app) < text::char_count(chip)) return;
    // Among chips of equal text the n-th belongs to the n-th such paste, so
    // the new paste goes after those whose chips stand before the cursor.
    const auto spans = paste_spans(app);
    // With two chips of this label and the cursor between them, `before` is 1 and the new text
    // goes in ahead of the second such entry. With no later one it goes at the end.
    std::size_t before = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      if (spans[i] && spans[i]->end <= app.cursor && paste_chip(app.lang, app.pastes[i]) == chip) ++before;
    }
    auto at = app.pastes.begin();
    for (std::size_t seen = 0; at != app.pastes.end(); ++at) {
      if (paste_chip(app.lang, *at) != chip) continue;
      if (seen++ == before) break;
    }
    app.pastes.insert(at, text);
    insert_str_at_cursor(app, chip, now);
    if (free_chars(app) > 0) insert_str_at_cursor(app, " ", now);
    return;
  }
  insert_str_at_cursor(app, text, now);
}

}  // namespace tolvar::tui
