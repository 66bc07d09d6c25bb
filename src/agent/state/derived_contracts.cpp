/*
 * Extracts three lists from Markdown planning documents and stores them as JSON. For each
 * document, section_lines finds the first heading that matches a keyword and returns the lines
 * beneath it, list_item_text reduces each bullet to plain text, and split_key_value divides it
 * where a name and value are wanted. Much of this works on string views, so the text read from
 * disk must stay alive until its loop ends. A missing document or section just leaves its list
 * empty.
 */
#include "agent/state/derived_contracts.hpp"

#include <array>
#include <system_error>

#include "agent/state/fs_util.hpp"
#include "core/slug.hpp"
#include "core/atomic_write.hpp"
#include "core/json/writer.hpp"
#include "core/text.hpp"

namespace tolvar::agent::state {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 4> kDataModelKeywords{"data model", "数据模型", "数据模型设计", "data schema"};
constexpr std::array<std::string_view, 4> kTokenKeywords{"design token", "design-token", "设计令牌",
                                                         "design system tokens"};
constexpr std::array<std::string_view, 5> kAcceptanceKeywords{"acceptance", "验收", "验收标准", "acceptance criteria",
                                                              "验收条件"};

// The lines are views into `text`. A closing line break adds no empty line: "a\n" gives one line,
// "a\n\nb" gives three.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    const bool last = nl == std::string_view::npos;
    if (last) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    // A carriage return is dropped only as part of a CRLF pair; on a last line without a line
    // break it stays.
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    pos = nl + 1;
  }
  return lines;
}

bool is_fence(std::string_view trimmed_start) {
  return trimmed_start.starts_with("```") || trimmed_start.starts_with("~~~");
}

std::size_t heading_level(std::string_view trimmed_start) {
  std::size_t n = 0;
  while (n < trimmed_start.size() && trimmed_start[n] == '#') ++n;
  return n;
}

std::vector<std::string> split_fields(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  // `<=` lets the piece after a trailing comma be visited; blank pieces are dropped, so "id,
  // name,, email," gives three fields.
  while (pos <= text.size()) {
    std::size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view piece = text::trim(text.substr(pos, comma - pos));
    if (!piece.empty()) out.emplace_back(piece);
    pos = comma + 1;
  }
  return out;
}

}  // namespace

std::string_view leading_ascii_digits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return text.substr(0, n);
}

// Nothing is returned when no heading matches, but an empty list when one matches and has no lines
// under it. The first matching heading in the document wins, whatever the order of the keywords.
// The views point into `document`.
std::optional<std::vector<std::string_view>> section_lines(std::string_view document,
                                                           std::span<const std::string_view> keywords) {
  const std::vector<std::string_view> lines = split_lines(document);
  bool fenced = false;
  std::size_t match = lines.size();
  std::size_t level = 0;
  for (std::size_t i = 0; i < lines.size() && match == lines.size(); ++i) {
    const std::string_view t = text::trim(lines[i]);
    if (is_fence(t)) {
      fenced = !fenced;
      continue;
    }
    // Text inside a code fence is passed over, so a `# comment` in a shell sample is not taken for
    // a heading.
    if (fenced || !t.starts_with('#')) continue;
    const std::size_t lvl = heading_level(t);
    const std::string title = text::to_lower_ascii(text::trim(t.substr(lvl)));
    for (std::string_view keyword : keywords) {
      // A keyword may sit anywhere in the title: "## 3. Data Model (draft)" matches "data model".
      if (title.find(text::to_lower_ascii(keyword)) != std::string::npos) {
        match = i;
        level = lvl;
        break;
      }
    }
  }
  if (match == lines.size()) return std::nullopt;
  std::vector<std::string_view> body;
  // The matched heading lay outside any fence, so the second pass starts unfenced.
  fenced = false;
  // The section runs to the next heading of the same or a higher rank. After a `##` match, `###`
  // lines stay in the body and the next `##` or `#` ends it. Fence lines and fenced text are kept.
  for (std::size_t i = match + 1; i < lines.size(); ++i) {
    const std::string_view t = text::trim(lines[i]);
    if (is_fence(t)) fenced = !fenced;
    else if (!fenced && t.starts_with('#') && heading_level(t) <= level) break;
    body.push_back(lines[i]);
  }
  return body;
}

// Accepts bullets and numbered items and removes bold markers: "- **User**: id, name" gives "User:
// id, name" and "3) done" gives "done". Lines that are not list items, or have no text left, give
// nothing.
std::optional<std::string> list_item_text(std::string_view line) {
  const std::string_view t = text::trim(line);
  std::string_view item;
  if (t.starts_with("- ") || t.starts_with("* ") || t.starts_with("+ ")) {
    item = t.substr(2);
  } else {
    const std::string_view digits = leading_ascii_digits(t);
    // Two characters must follow the number, a mark and a space; without this length check the
    // marker could come out too short.
    if (digits.empty() || t.size() < digits.size() + 2) return std::nullopt;
    const std::string_view marker = t.substr(digits.size(), 2);
    if (marker != ". " && marker != ") ") return std::nullopt;
    item = t.substr(digits.size() + 2);
  }
  std::string out;
  for (std::size_t i = 0; i < item.size();) {
    // Only double asterisks are removed, so a single `*` survives. On the last character compare
    // sees a shorter string, which does not match.
    if (item.compare(i, 2, "**") == 0) {
      i += 2;
    } else {
      out.push_back(item[i++]);
    }
  }
  const std::string_view trimmed = text::trim(out);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The leftmost separator wins, whichever is tried first. With equals allowed, "a=b:c" splits into
// "a" and "b:c"; without, into "a=b" and "c". Both halves are untrimmed views into `text`.
std::optional<std::pair<std::string_view, std::string_view>> split_key_value(std::string_view text,
                                                                             bool allow_equals) {
  std::size_t best = std::string_view::npos;
  std::size_t width = 0;
  const auto consider = [&](std::string_view sep) {
    const std::size_t at = text.find(sep);
    if (at != std::string_view::npos && (best == std::string_view::npos || at < best)) {
      best = at;
      // The width differs by separator: the full-width colon takes three bytes in UTF-8, and
      // skipping only one would leave a broken character at the head of the value.
      width = sep.size();
    }
  };
  consider(":");
  consider("：");
  if (allow_equals) consider("=");
  if (best == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, best), text.substr(best + width)};
}

std::string read_output_doc(const fs::path& root, std::string_view slug, std::string_view kind) {
  const fs::path path = root / "output" / (sanitize_slug(slug) + "-" + std::string(kind) + ".md");
  return read_text_or_none(path).value_or(std::string());
}

fs::path derived_contracts_path(const fs::path& root) { return root / ".tolvar" / "contracts" / "derived-contracts.json"; }

std::string render_derived_contracts(const DerivedContracts& c) {
  json::Value data_model = json::Value::array();
  for (const DataModelEntity& e : c.data_model) {
    json::Value entity = json::Value::object();
    entity["name"] = e.name;
    entity["fields"] = json::Value::array();
    for (const std::string& f : e.fields) entity["fields"].push_back(f);
    data_model.push_back(std::move(entity));
  }
  json::Value tokens = json::Value::array();
  // Tokens are written as [name, value] pairs rather than object keys, so repeated names and their
  // order survive.
  for (const auto& [name, value] : c.design_tokens) tokens.push_back(json::Value::array({name, value}));
  json::Value acceptance = json::Value::array();
  for (const std::string& a : c.acceptance) acceptance.push_back(a);
  json::Value root = json::Value::object();
  root["data_model"] = std::move(data_model);
  root["design_tokens"] = std::move(tokens);
  root["acceptance"] = std::move(acceptance);
  return json::dump_pretty(root);
}

DerivedContracts derive_typed_contracts(const fs::path& root, std::string_view slug) {
  DerivedContracts out;
  // Held in a named local because the section's lines are views into it.
  const std::string architecture = read_output_doc(root, slug, "architecture");
  if (const auto body = section_lines(architecture, kDataModelKeywords)) {
    for (std::string_view line : *body) {
      const auto item = list_item_text(line);
      if (!item) continue;
      // Colons alone separate here, so an equals sign stays part of the name or fields. "User: id,
      // name" gives the entity User with two fields; "User:" is kept with none.
      const auto kv = split_key_value(*item, false);
      if (!kv) continue;
      const std::string_view name = text::trim(kv->first);
      if (name.empty()) continue;
      out.data_model.push_back({std::string(name), split_fields(kv->second)});
    }
  }
  const std::string uiux = read_output_doc(root, slug, "uiux");
  if (const auto body = section_lines(uiux, kTokenKeywords)) {
    for (std::string_view line : *body) {
      const auto item = list_item_text(line);
      if (!item) continue;
      // Tokens may also be written "primary = #fff". Unlike entities, they are dropped when the
      // value is empty.
      const auto kv = split_key_value(*item, true);
      if (!kv) continue;
      const std::string_view name = text::trim(kv->first);
      const std::string_view value = text::trim(kv->second);
      if (name.empty() || value.empty()) continue;
      out.design_tokens.emplace_back(std::string(name), std::string(value));
    }
  }
  const std::string prd = read_output_doc(root, slug, "prd");
  if (const auto body = section_lines(prd, kAcceptanceKeywords)) {
    for (std::string_view line : *body)
      if (auto item = list_item_text(line)) out.acceptance.push_back(std::move(*item));
  }
  // The directory error is ignored here, and rendering and writing share the try block below, so
  // the derived value is returned even when nothing reaches the disk.
  std::error_code ec;
  fs::create_directories(derived_contracts_path(root).parent_path(), ec);
  try {
    write_atomic(derived_contracts_path(root), render_derived_contracts(out));
  } catch (const std::exception&) {
    // Nothing reads the file back during the run; a failed write is dropped.
  }
  return out;
}

}  // namespace tolvar::agent::state
