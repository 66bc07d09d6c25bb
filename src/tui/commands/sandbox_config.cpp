#include "tui/commands/sandbox_config.hpp"

#include <toml++/toml.h>

#include <exception>
#include <fstream>
#include <sstream>
#include <variant>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/atomic_write.hpp"
#include "core/text.hpp"
#include "core/toml_guard.hpp"
#include "core/toml_splice.hpp"

namespace tolvar::tui {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileName = ".tolvarrc";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct Refused {
  std::string reason;
};

// The document, or what is wrong with the text. Text reaches toml++ only
// through the guard, which keeps the library away from input it mishandles.
std::variant<toml::table, Refused> parse(std::string_view text) {
  std::string vetted;
  try {
    vetted = toml_guard::vetted_toml_text(text);
  } catch (const toml_guard::RefusedToml& refused) {
    return Refused{refused.what()};
  }
  if (vetted != text) {
    // The guard rewrote a character of a multi-line string: the positions
    // toml++ reports would no longer be those of the file.
    return Refused{"a multi-line string holds an escaped line break before a non-ASCII character"};
  }
  try {
    return toml::parse(vetted);
  } catch (const toml::parse_error& error) {
    return Refused{fmt::format("{} at line {} column {}", error.description(), error.source().begin.line,
                               error.source().begin.column)};
  }
}

// Byte offsets of the file's lines and of the positions toml++ reports
// (lines and columns counted from 1, columns in characters).
class Positions {
 public:
  explicit Positions(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') starts_.push_back(i + 1);
  }

  std::size_t offset(const toml::source_position& position) const {
    const std::size_t line = position.line - 1;
    std::size_t at = line < starts_.size() ? starts_[line] : text_.size();
    if (line == 0 && text_.starts_with(kByteOrderMark)) at += kByteOrderMark.size();
    for (std::size_t column = 1; column < position.column && at < text_.size(); ++column) {
      const auto lead = static_cast<unsigned char>(text_[at]);
      at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    }
    return std::min(at, text_.size());
  }

  std::size_t line_start(const toml::source_position& position) const {
    return starts_.at(position.line - 1) + (position.line == 1 && text_.starts_with(kByteOrderMark) ? 3 : 0);
  }

  // The offset just past the line of `position` (past its line feed).
  std::size_t line_end(const toml::source_position& position) const {
    return position.line < starts_.size() ? starts_[position.line] : text_.size();
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;
};

std::string replace(std::string_view text, std::size_t from, std::size_t to, std::string_view with) {
  std::string out(text.substr(0, from));
  out += with;
  out += text.substr(to);
  return out;
}

// A new `[codex]` section after everything else, one blank line apart.
std::string append_section(std::string_view text, std::string_view value) {
  std::string out(text);
  if (!text::trim(out).empty()) out += out.ends_with('\n') ? "\n" : "\n\n";
  else out.clear();
  out += fmt::format("[codex]\nsandbox_mode = {}\n", value);
  return out;
}

// Whether the line that holds `position` is the header of the `codex` table
// itself (not of a sub-table, which makes `codex` only implicitly).
bool is_codex_header(std::string_view line) {
  line = text::trim_ascii(line);
  if (!line.starts_with('[') || line.starts_with("[[")) return false;
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  const std::string_view name = text::trim_ascii(line.substr(1, close - 1));
  return name == "codex" || name == "\"codex\"" || name == "'codex'";
}

std::variant<std::string, Refused> edit(std::string_view text, const toml::table& root, std::string_view value) {
  const Positions at(text);
  const toml::node* codex = root.get("codex");
  if (codex == nullptr) return append_section(text, value);

  const toml::table* table = codex->as_table();
  if (table == nullptr) {
    const toml::array* array = codex->as_array();
    if (array != nullptr && array->is_array_of_tables() && !array->empty() && !array->front().as_table()->is_inline())
      return Refused{"`codex` is an array of tables ([[codex]])"};
    // A plain value gives way to a table holding only the mode.
    return replace(text, at.offset(codex->source().begin), at.offset(codex->source().end),
                   fmt::format("{{ sandbox_mode = {} }}", value));
  }

  if (const toml::node* current = table->get("sandbox_mode")) {
    if (current->is_table()) return Refused{"`codex.sandbox_mode` is a table"};
    return replace(text, at.offset(current->source().begin), at.offset(current->source().end), value);
  }

  if (table->is_inline()) {
    const std::size_t open = at.offset(codex->source().begin);
    std::size_t close = at.offset(codex->source().end);
    if (close == 0 || close > text.size() || text[close - 1] != '}') return Refused{"`codex` inline table not found"};
    --close;
    if (table->empty()) return replace(text, open, close + 1, fmt::format("{{ sandbox_mode = {} }}", value));
    std::size_t last = close;
    while (last > open && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
    return replace(text, last, last, fmt::format(", sandbox_mode = {}", value));
  }

  const std::size_t line_from = at.line_start(codex->source().begin);
  const std::size_t line_to = at.line_end(codex->source().begin);
  const std::string_view line = text.substr(line_from, line_to - line_from);
  if (is_codex_header(line)) {
    std::string insert = fmt::format("sandbox_mode = {}\n", value);
    if (!line.ends_with('\n')) insert.insert(insert.begin(), '\n');
    return replace(text, line_to, line_to, insert);
  }
  if (text::trim_ascii(line).starts_with('[')) {
    // Made only by the header of a sub-table: the table gets its own header.
    return append_section(text, value);
  }
  // Made by dotted keys at the top of the file: one more dotted key, on its
  // own line, just before the first of them.
  return replace(text, line_from, line_from, fmt::format("codex.sandbox_mode = {}\n", value));
}

std::optional<std::string> read_text(const fs::path& path, bool& missing) {
  std::error_code ec;
  missing = !fs::exists(path, ec) && !ec;
  if (missing) return std::string();
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

}  // namespace

SandboxEdit with_sandbox_mode(std::string_view tolvarrc, agent::state::SandboxMode mode) {
  const std::string name(agent::state::sandbox_mode_name(mode));
  const std::string value = toml_splice::render_string(name);
  if (text::trim(tolvarrc).empty()) return {append_section("", value), {}};

  auto parsed = parse(tolvarrc);
  if (auto* refused = std::get_if<Refused>(&parsed)) {
    return {std::nullopt, "'.tolvarrc exists but isn't valid TOML (" + refused->reason + "); refusing to overwrite it"};
  }
  auto edited = edit(tolvarrc, std::get<toml::table>(parsed), value);
  if (auto* refused = std::get_if<Refused>(&edited)) {
    return {std::nullopt, "cannot set codex.sandbox_mode in .tolvarrc: " + refused->reason};
  }
  std::string result = std::move(std::get<std::string>(edited));
  // The edit must leave valid TOML that holds exactly the new mode.
  auto reread = parse(result);
  const auto* table = std::get_if<toml::table>(&reread);
  const std::optional<std::string> stored =
      table ? (*table)["codex"]["sandbox_mode"].value<std::string>() : std::nullopt;
  if (stored != name) return {std::nullopt, "cannot set codex.sandbox_mode in .tolvarrc: the edit did not read back"};
  return {std::move(result), {}};
}

std::optional<std::string> persist_sandbox_mode(const fs::path& root, agent::state::SandboxMode mode) {
  const fs::path path = root / kFileName;
  bool missing = false;
  const std::optional<std::string> current = read_text(path, missing);
  if (!current) return "could not read .tolvarrc; refusing to overwrite it";
  if (!text::is_valid_utf8(*current)) return ".tolvarrc is not UTF-8 text; refusing to overwrite it";
  SandboxEdit edited = with_sandbox_mode(*current, mode);
  if (!edited.text) return edited.error;
  try {
    write_atomic(path, *edited.text);
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

}  // namespace tolvar::tui
