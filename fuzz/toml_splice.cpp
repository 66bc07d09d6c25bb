// The TOML text splice on any text: an MCP server entry added to a Codex
// config.toml and taken out again. Nothing may crash or reach the library's
// undefined behaviour, and an edit may change nothing outside its entry:
//   - removing the added entry gives back the file without the entry, byte
//     for byte (so the addition touched nothing else), or, where the servers
//     are one inline table that each edit writes out again, the same data;
//   - without the entry, the file keeps its other lines in order, and holds
//     the same data as before but for the entry.
// Input: the TOML text, then optionally a NUL and the server name.

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/toml_splice.hpp"
#include "fuzz_input.hpp"

namespace {

using namespace tolvar;

void check(bool holds) {
  if (!holds) std::abort();
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  fuzz::for_each_line(text, [&lines](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  });
  return lines;
}

// Adding after a last line without a line break gives that line one.
std::string_view without_final_break(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  return text;
}

bool is_subsequence(const std::vector<std::string_view>& part, const std::vector<std::string_view>& whole) {
  std::size_t at = 0;
  for (const std::string_view line : whole)
    if (at < part.size() && part[at] == line) ++at;
  return at == part.size();
}

// The data of `root` without the entry `name` (and without a table of
// servers that only held it, when `other` has none either).
toml::table without_entry(const toml::table& root, const std::string& name, const toml::table& other) {
  toml::table copy = root;
  if (toml::table* servers = copy["mcp_servers"].as_table()) {
    servers->erase(name);
    if (servers->empty() && !other.contains("mcp_servers")) copy.erase("mcp_servers");
  }
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [text, name_text] = fuzz::split_at_nul(fuzz::as_text(data, size));
  const std::string name = name_text.empty() ? "github" : std::string(name_text);
  const toml_splice::KeyPath path{"mcp_servers", name};
  const std::vector<toml_splice::KeyValue> entry{{"command", toml_splice::render_string("npx")},
                                                 {"args", toml_splice::render_string_array({"-y", name})}};
  try {
    const toml_splice::Document before{std::string(text)};
    const toml::node* servers = before.root().get("mcp_servers");
    if (servers != nullptr && !servers->is_table()) return 0;
    const bool inline_servers = servers != nullptr && servers->as_table()->is_inline();

    const std::string added = before.with_table(path, entry);
    const std::string removed = before.without(path).value_or(before.text());
    const toml_splice::Document after_add{added};
    const toml_splice::Document after_remove{removed};

    const std::optional<std::string> round_trip = after_add.without(path);
    check(round_trip.has_value());
    if (inline_servers) {
      // An inline table is written out again on each edit, so its spacing
      // may change ('{ }' comes back as '{}'): compare what it holds.
      check(toml_splice::Document{*round_trip}.root() == after_remove.root());
    } else {
      check(without_final_break(*round_trip) == without_final_break(removed));
    }
    check(without_entry(before.root(), name, after_remove.root()) == after_remove.root());
    check(without_entry(after_add.root(), name, after_remove.root()) == after_remove.root());
    if (!inline_servers) {
      check(is_subsequence(lines_of(removed), lines_of(before.text())));
      check(is_subsequence(lines_of(removed), lines_of(added)));
    }
  } catch (const Error&) {
    // Invalid TOML, or an edit refused: the file would stay as it is.
  }
  return 0;
}
