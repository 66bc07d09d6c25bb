#include "agent/quality/debt_ledger.hpp"

#include <algorithm>

#include "core/json/codec.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "core/time.hpp"

namespace tolvar::agent::quality {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSnippetChars = 80;

// The path of a document relative to the parent of the scanned directory.
std::string debt_file_name(const fs::path& dir, const std::string& name) {
  const fs::path parent = dir.parent_path();
  const fs::path dir_name = dir.filename();
  std::string out = parent.empty() || dir_name.empty() ? (dir / name).string() : (dir_name / name).string();
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool has_md_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "md";
}

}  // namespace

std::string_view debt_kind_name(DebtKind kind) { return json::enum_name(kind); }

std::vector<DebtItem> parse_debt_ledger(std::string_view text) {
  std::vector<DebtItem> items;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    if (!text::trim(line).empty()) {
      try {
        items.push_back(json::read_document<DebtItem>(line));
      } catch (const json::JsonError&) {
        // An unreadable line is passed over; the others still count.
      }
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return items;
}

std::optional<DebtKind> classify_debt_line(std::string_view line) {
  const std::string lower = text::to_lower_ascii(line);
  if (lower.find("lorem ipsum") != std::string::npos) return DebtKind::FillerText;
  if (lower.find("dolor sit amet") != std::string::npos) return DebtKind::FillerText;
  if (lower.find("given todo") != std::string::npos) return DebtKind::UnfilledAcceptance;
  if (line.find("| TODO |") != std::string_view::npos) return DebtKind::TodoCell;
  if (line.find("PLACEHOLDER") != std::string_view::npos) return DebtKind::Placeholder;
  if (line.find("TODO") != std::string_view::npos) return DebtKind::Todo;
  return std::nullopt;
}

std::vector<DebtItem> scan_placeholder_debt(const fs::path& dir) {
  std::vector<DebtItem> items;
  const std::string now = timefmt::utc_now();
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return items;
  for (const fs::directory_entry& entry : it) {
    std::string name = entry.path().filename().string();
    if (has_md_extension(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const auto read = files::read_regular_file(dir / name, files::LinkPolicy::Follow);
    if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) continue;
    const std::string file = debt_file_name(dir, name);
    std::string_view rest = read.bytes;
    std::uint32_t number = 0;
    while (!rest.empty()) {
      const std::size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
      ++number;
      if (const auto kind = classify_debt_line(line)) {
        items.push_back(DebtItem{.file = file,
                                 .line = number,
                                 .kind = *kind,
                                 .snippet = std::string(text::truncate_chars(text::trim(line), kSnippetChars)),
                                 .first_seen = now,
                                 .status = DebtStatus::Open,
                                 .resolved_at = {}});
      }
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  return items;
}

}  // namespace tolvar::agent::quality
