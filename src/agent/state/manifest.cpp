/*
 * Turns a SpecManifest into the text of `tolvar.yaml` and back. Writing renders a fixed template
 * and, unless forced, first compares it with the file already there. Reading goes line by line
 * with the current section as its only memory and lays the keys it knows over the defaults,
 * skipping what it does not know. The two directions share no table, so a section, key or value
 * name changed in one must be changed in the other.
 */
#include "agent/state/manifest.hpp"
#include "core/atomic_write.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "agent/state/errors.hpp"
#include "agent/state/fs_util.hpp"
#include "agent/state/next_step.hpp"
#include "agent/state/words.hpp"
#include "core/env.hpp"
#include "core/text.hpp"
#include "core/version.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::state {

namespace fs = std::filesystem;

namespace {

enum class Section { None, Spec, Project, QualityGate };

// Cuts a comment: the first '#' outside quotes that starts the line or
// follows white space; trailing white space then goes too.
std::string_view strip_comment(std::string_view line) {
  bool in_double = false;
  bool in_single = false;
  bool prev_space = true;  // the start of the line counts as after white space
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t start = pos;
    const char32_t c = text::next_code_point(line, pos);
    // Escapes are honoured inside and outside both kinds of quotes. In `"a\" # b"` the escaped
    // quote does not close the string, so the hash stays part of the value. A backslash that ends
    // the line counts as an ordinary character.
    if (c == U'\\' && pos < line.size()) {
      // The next character is literal, whatever it is.
      prev_space = is_white_space(text::next_code_point(line, pos));
      continue;
    }
    if (in_double) {
      if (c == U'"') in_double = false;
    } else if (in_single) {
      if (c == U'\'') in_single = false;
    } else if (c == U'"') {
      in_double = true;
    } else if (c == U'\'') {
      in_single = true;
    } else if (c == U'#' && prev_space) {
      // `slug: a # b` becomes `slug: a`, while `slug: a#b` is kept whole because no white space
      // precedes the hash.
      return trim_end_ws(line.substr(0, start));
    }
    prev_space = is_white_space(c);
  }
  return line;
}

// Removes whole runs of quotes from each end, double ones first, without asking for pairs and
// without resolving escapes. The order shows with nested quotes: `"'x'"` gives `x`, but `'"x"'`
// gives `"x"`.
std::string_view strip_quotes(std::string_view v) {
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  while (!v.empty() && v.front() == '\'') v.remove_prefix(1);
  while (!v.empty() && v.back() == '\'') v.remove_suffix(1);
  return v;
}

}  // namespace

std::string SpecManifest::default_declared_by() { return "tolvar@" + std::string(kVersion); }

std::string_view spec_profile_name(SpecProfile profile) {
  return profile == SpecProfile::Brisko ? "brisko" : "standard";
}

std::string_view spec_level_name(SpecLevel level) {
  switch (level) {
    case SpecLevel::L1: return "L1";
    case SpecLevel::L2: return "L2";
    // L3 leaves the switch for the final return, which also gives values outside the enum a name.
    case SpecLevel::L3: break;
  }
  return "L3";
}

std::optional<SpecProfile> parse_spec_profile(std::string_view text) {
  const std::string t = text::to_lower_ascii(text::trim(text));
  if (t == "standard") return SpecProfile::Standard;
  if (t == "brisko") return SpecProfile::Brisko;
  return std::nullopt;
}

std::optional<SpecLevel> parse_spec_level(std::string_view text) {
  std::string t(text::trim(text));
  // Only ASCII letters are raised, so `l2` is accepted as `L2` whatever the locale.
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (t == "L1") return SpecLevel::L1;
  if (t == "L2") return SpecLevel::L2;
  if (t == "L3") return SpecLevel::L3;
  return std::nullopt;
}

std::string render_manifest(const SpecManifest& m, i18n::Lang lang) {
  std::string out;
  const std::string header = i18n::t_args_in(
      lang, "init.manifest_header", {shell_command(NextStep::Verify), shell_command(NextStep::Doctor)});
  // Each line of the translated header gets its own `#`; without it, the later lines of a longer
  // text would be read as manifest content.
  for (const std::string_view line : text::split_lines(header)) out.append("# ").append(line).append("\n");
  out += "\nspec:\n";
  out += fmt::format("  version: {}\n  level: {}\n  profile: {}\n  declared_by: {}\n", m.version,
                     spec_level_name(m.level), spec_profile_name(m.profile), m.declared_by);
  // Without a slug the whole section is left out, so reading the file back gives no slug rather
  // than an empty one.
  if (m.slug) out += fmt::format("project:\n  slug: {}\n", *m.slug);
  out += fmt::format("quality_gate:\n  threshold: {}\n", static_cast<unsigned>(m.threshold));
  return out;
}

fs::path write_manifest(const fs::path& root, const SpecManifest& manifest, bool force) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) throw Error(fmt::format("create {}: {}", root.string(), ec.message()));
  const std::string rendered = render_manifest(manifest, i18n::current_lang());
  const fs::path path = root / "tolvar.yaml";
  const fs::file_status st = fs::status(path, ec);
  // Only an existing regular file is compared, and only without `force`. A missing path goes
  // straight to the write.
  if (!ec && fs::exists(st) && !force && fs::is_regular_file(st)) {
    if (const auto existing = read_text_or_none(path)) {
      // The template written in another language is the same file; any other
      // difference is a hand edit.
      for (const i18n::Lang lang : i18n::kAllLangs)
        if (*existing == render_manifest(manifest, lang)) return path;
      throw AlreadyExistsError(i18n::t_args("init.manifest_differs", {path.string()}));
    }
  }
  write_atomic(path, rendered);
  return path;
}

SpecManifest parse_manifest_text(std::string_view text) {
  SpecManifest m;
  m.slug.reset();
  Section section = Section::None;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    // A last line without a line feed runs to the end of the text; `pos` then passes the size and
    // ends the loop.
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = strip_comment(line);
    if (trim_end_ws(line).empty()) continue;
    // Indentation alone tells a section header from an entry. Any text after a header's colon is
    // ignored.
    if (line.front() != ' ' && line.front() != '\t') {
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view name = text::trim(line.substr(0, colon));
      // An unknown section resets the state to None, so that its entries are skipped instead of
      // landing in the section before it.
      section = name == "spec" ? Section::Spec
                : name == "project" ? Section::Project
                : name == "quality_gate" ? Section::QualityGate
                                         : Section::None;
      continue;
    }
    const std::string_view entry = text::trim(line);
    const std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos || section == Section::None) continue;
    const std::string_view key = text::trim(entry.substr(0, colon));
    // Only the first colon splits the entry, so `slug: "a:b"` gives the value `a:b`.
    const std::string_view value = strip_quotes(text::trim(entry.substr(colon + 1)));
    switch (section) {
      case Section::Spec:
        // A repeated key overwrites the earlier value. A level or profile that does not parse
        // keeps what was set before, so a typing error does not make the read fail.
        if (key == "version") m.version = std::string(value);
        else if (key == "declared_by") m.declared_by = std::string(value);
        else if (key == "level") m.level = parse_spec_level(value).value_or(m.level);
        else if (key == "profile") m.profile = parse_spec_profile(value).value_or(m.profile);
        break;
      case Section::Project:
        if (key == "slug") m.slug = std::string(value);
        break;
      case Section::QualityGate:
        if (key == "threshold") {
          // The range is checked before the narrowing cast: 300 would otherwise wrap to 44. A
          // value that is rejected leaves the threshold as it was.
          if (const auto n = env::parse_u64(value); n && *n <= 255) m.threshold = static_cast<std::uint8_t>(*n);
        }
        break;
      case Section::None:
        break;
    }
  }
  return m;
}

std::optional<SpecManifest> load_manifest(const fs::path& root) {
  const auto text = read_text_or_none(root / "tolvar.yaml");
  if (!text) return std::nullopt;
  return parse_manifest_text(*text);
}

}  // namespace tolvar::agent::state
