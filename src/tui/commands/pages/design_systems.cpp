/*
 * Turns the Markdown files of the project's design-system folder into a hint, a short summary and
 * a list page. A summary reads the file once, splits it into lines and hands the same lines to one
 * small scanner per section; each scanner appends to a shared output string, or leaves it as it
 * was when it finds nothing. The list page repeats that for each name it is given, and reads the
 * files anew each time it is opened.
 */
#include "tui/commands/pages/design_systems.hpp"

#include <fmt/format.h>

#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/commands/command_helpers.hpp"
#include "tui/commands/pages/page_readers.hpp"
#include "tui/commands/pages/page_text.hpp"

namespace tolvar::tui::pages {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPaletteEntries = 4;
constexpr std::string_view kPaletteKeys[] = {"--color-bg:", "--color-primary:", "--color-text:", "--color-accent:"};

fs::path design_dir(const App& app) { return app.project_root / "knowledge" / "design-systems"; }

// Returns a view into the caller's text, as strip_leading does, so the result is valid only as
// long as that text.
std::string_view strip_trailing(std::string_view text, char c) {
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// Removes the piece as often as it repeats: "--color-bg" with the piece "-" becomes "color-bg".
std::string_view strip_leading(std::string_view text, std::string_view piece) {
  while (text.starts_with(piece)) text.remove_prefix(piece.size());
  return text;
}

void tagline(std::string& out, const std::vector<std::string_view>& lines) {
  for (const std::string_view line : lines) {
    // The first quote line wins; the blank after ">" is required, and substr(2) drops both
    // characters.
    if (!line.starts_with("> ")) continue;
    out += fmt::format("  {}\n", line.substr(2));
    return;
  }
}

void use_line(std::string& out, const std::vector<std::string_view>& lines) {
  bool armed = false;
  for (const std::string_view line : lines) {
    if (line.starts_with("## When to use")) {
      armed = true;
      continue;
    }
    if (!armed) continue;
    // The section ended without any text, so no "Use:" line is written. A "### " heading does not
    // match here, as its third character is "#", and would be taken as the text.
    if (line.starts_with("## ")) return;
    const std::string_view trimmed = text::trim(line);
    if (trimmed.empty()) continue;
    out += fmt::format("  Use: {}\n", trimmed);
    return;
  }
}

// Takes matching lines in file order, not in the order of the keys, and stops at four. A key that
// the file sets twice uses up two of the four places. For example, "  --color-bg: #101010;" gives
// the entry "color-bg: #101010".
void palette(std::string& out, const std::vector<std::string_view>& lines) {
  std::vector<std::string> entries;
  for (const std::string_view raw : lines) {
    if (entries.size() == kPaletteEntries) break;
    const std::string_view line = text::trim(raw);
    const bool colour = std::ranges::any_of(kPaletteKeys, [&](std::string_view key) { return line.starts_with(key); });
    if (!colour) continue;
    const std::size_t colon = line.find(':');
    std::string_view value = line.substr(colon + 1);
    value = value.substr(0, value.find(':'));
    // The inner trim exposes a ";" followed by blanks, and the outer one drops blanks that stood
    // before it.
    value = text::trim(strip_trailing(text::trim(value), ';'));
    const std::string_view name = strip_leading(text::trim(line.substr(0, colon)), "-");
    entries.push_back(fmt::format("{}: {}", name, value));
  }
  if (entries.empty()) return;
  out += "  Palette: ";
  for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? " · " : "") + entries[i];
  out += "\n";
}

void typography(std::string& out, const std::vector<std::string_view>& lines) {
  for (const std::string_view line : lines) {
    // Unlike the tagline, this does not stop at the first hit: each line with either marker is
    // kept.
    if (line.find("**Headings**:") == std::string_view::npos && line.find("**Body**:") == std::string_view::npos) continue;
    out += fmt::format("  {}\n", strip_leading(text::trim(line), "- "));
  }
}

std::size_t token_count(std::string_view text) {
  std::size_t count = 0;
  // Steps past both dashes of a hit, so hits never overlap: "---" counts once and "----" twice.
  // Uses count like definitions, so "--a: var(--b)" gives 2.
  for (std::size_t at = text.find("--"); at != std::string_view::npos; at = text.find("--", at + 2)) ++count;
  return count;
}

}  // namespace

std::vector<std::string> design_system_names(const App& app) { return list_markdown_stems(design_dir(app)); }

void suggest_design_system(App& app) {
  if (app.user_config.design_system) return;
  const std::vector<std::string> names = design_system_names(app);
  if (names.empty()) return;
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : " · ") + name;
  say(app, ChatRole::System, "design.suggest_hint", {joined});
}

std::string summarize_design_system(const fs::path& path) {
  const std::optional<std::string> content = files::read_regular_text(path);
  if (!content) return "  (file not readable)";
  // The lines are views into content, which must stay alive and unchanged until the last scanner
  // is done.
  const std::vector<std::string_view> lines = text::split_lines(*content);
  std::string out;
  tagline(out, lines);
  use_line(out, lines);
  palette(out, lines);
  typography(out, lines);
  out += fmt::format("  Tokens: {} CSS variables", token_count(*content));
  return out;
}

void render_design_systems_list(App& app, const std::vector<std::string>& names) {
  std::string out = underlined_heading(i18n::t_in(app.lang, "design.page_heading"));
  if (names.empty()) {
    out += i18n::t_in(app.lang, "design.page_none");
    out += '\n';
  } else {
    out += i18n::t_in(app.lang, "design.page_usage");
    out += "\n\n";
    for (const std::string& name : names) {
      // An unset choice equals no name, so no entry gets the dot then.
      const std::string_view marker = name == app.user_config.design_system ? "●" : "[pending]";
      out += fmt::format("{} {}\n{}\n\n", marker, name, summarize_design_system(design_dir(app) / (name + ".md")));
    }
  }
  app.page = open_text_page(std::string(i18n::t_in(app.lang, "design.page_title")), out);
}

}  // namespace tolvar::tui::pages
