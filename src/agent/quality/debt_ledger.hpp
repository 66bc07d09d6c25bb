#pragma once

// Placeholder debt in the delivered documents: the record of one finding,
// the scan of the `output` documents that finds them, the debt ledger
// `.tolvar/tech-debt.jsonl` (a snapshot of the latest scan that found debt)
// and the lessons the two grave kinds leave for later runs. Nothing here
// fails the gate: every operation returns normally whatever the disk holds.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/json/codec.hpp"

namespace tolvar::agent::quality {

enum class DebtKind : std::uint8_t { Todo, TodoCell, Placeholder, FillerText, UnfilledAcceptance };
constexpr auto json_enum_names(DebtKind) {
  return std::array{std::pair{DebtKind::Todo, std::string_view("todo")},
                    std::pair{DebtKind::TodoCell, std::string_view("todo_cell")},
                    std::pair{DebtKind::Placeholder, std::string_view("placeholder")},
                    std::pair{DebtKind::FillerText, std::string_view("filler_text")},
                    std::pair{DebtKind::UnfilledAcceptance, std::string_view("unfilled_acceptance")}};
}

enum class DebtStatus : std::uint8_t { Open, Resolved };
constexpr auto json_enum_names(DebtStatus) {
  return std::array{std::pair{DebtStatus::Open, std::string_view("open")},
                    std::pair{DebtStatus::Resolved, std::string_view("resolved")}};
}

struct DebtItem {
  std::string file;  // relative to the parent of the scanned directory, "/" separated
  std::uint32_t line = 0;
  DebtKind kind = DebtKind::Todo;
  std::string snippet;
  std::string first_seen;
  DebtStatus status = DebtStatus::Open;
  std::string resolved_at;

  static constexpr std::string_view json_name = "DebtItem";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(field("file", &DebtItem::file, kRequired), field("line", &DebtItem::line, kRequired),
                           field("kind", &DebtItem::kind, kRequired), field("snippet", &DebtItem::snippet, kRequired),
                           field("first_seen", &DebtItem::first_seen, kRequired),
                           field("status", &DebtItem::status), field("resolved_at", &DebtItem::resolved_at));
  }
  bool operator==(const DebtItem&) const = default;
};

// The identity of a finding across scans: the same place and kind is the
// same finding whatever its text now says; a moved marker is a new one.
using DebtKey = std::tuple<std::string, std::uint32_t, DebtKind>;
inline DebtKey debt_key(const DebtItem& item) { return {item.file, item.line, item.kind}; }

// The keys of `items`; items at one place and of one kind count once.
std::set<DebtKey> debt_key_set(const std::vector<DebtItem>& items);

// How many keys of `a` are not in `b`.
std::uint64_t count_keys_missing_from(const std::set<DebtKey>& a, const std::set<DebtKey>& b);

// The kind's wire name ("todo", "todo_cell", …).
std::string_view debt_kind_name(DebtKind kind);

// The items of the ledger's readable lines, in file order; blank and
// unreadable lines are skipped. Never fails.
std::vector<DebtItem> parse_debt_ledger(std::string_view text);

// The findings of the Markdown documents directly in `dir`, documents in
// byte order of their names, lines in order. The gate's own reports (names
// holding "quality-gate") are passed over: they quote the findings of the
// checks and would report their own debt back. Never fails.
std::vector<DebtItem> scan_placeholder_debt(const std::filesystem::path& dir);

// `.tolvar/tech-debt.jsonl` under the root.
std::filesystem::path debt_ledger_path(const std::filesystem::path& root);

// Replaces the ledger with `items`, one compact JSON object per line, and
// returns its path. A failure to write leaves the old ledger and is not reported.
std::filesystem::path write_debt_ledger(const std::filesystem::path& root, const std::vector<DebtItem>& items);

// One failure lesson per grave kind present in `items` (filler text first,
// then unfilled acceptance criteria), appended to the `tech-debt.jsonl`
// lesson store. Nothing is written when neither kind occurs.
void record_debt_lessons(const std::filesystem::path& root, const std::vector<DebtItem>& items,
                         std::string_view requirement);

// The kind a line gives, if any (the first rule that holds wins).
std::optional<DebtKind> classify_debt_line(std::string_view line);

}  // namespace tolvar::agent::quality
