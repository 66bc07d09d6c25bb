#include "agent/plan/evidence_parse.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include "agent/plan/kind_word.hpp"
#include "core/text.hpp"

namespace tolvar::agent::plan {

namespace {

enum class EntryKind { SourcePresent, BuildClean, ContractMatches, FileExists, FileContains, TestPasses, RouteResponds };

struct KindRow {
  std::string_view word;
  EntryKind kind;
};

// Words of an object entry's kind, after normalising.
constexpr KindRow kObjectKinds[] = {
    {"source-present", EntryKind::SourcePresent},   {"source", EntryKind::SourcePresent},
    {"files-exist", EntryKind::SourcePresent},      {"build-clean", EntryKind::BuildClean},
    {"build", EntryKind::BuildClean},               {"build-test", EntryKind::BuildClean},
    {"test", EntryKind::BuildClean},                {"tests", EntryKind::BuildClean},
    {"lint", EntryKind::BuildClean},                {"contract-matches", EntryKind::ContractMatches},
    {"contract", EntryKind::ContractMatches},       {"api-contract", EntryKind::ContractMatches},
    {"api", EntryKind::ContractMatches},            {"file-exists", EntryKind::FileExists},
    {"file", EntryKind::FileExists},                {"file-contains", EntryKind::FileContains},
    {"contains", EntryKind::FileContains},          {"test-passes", EntryKind::TestPasses},
    {"named-test", EntryKind::TestPasses},          {"test-present", EntryKind::TestPasses},
    {"route-responds", EntryKind::RouteResponds},   {"route", EntryKind::RouteResponds},
    {"endpoint", EntryKind::RouteResponds},         {"http", EntryKind::RouteResponds},
};

std::optional<EntryKind> object_kind(std::string_view word) {
  for (const KindRow& row : kObjectKinds)
    if (row.word == word) return row.kind;
  return std::nullopt;
}

// A bare string cannot carry fields: only the field-less kinds, and
// "test-passes" (which then claims that the tests pass).
std::optional<EvidenceContract> from_bare_word(std::string_view word) {
  const std::optional<EntryKind> kind = object_kind(word);
  if (!kind) return std::nullopt;
  switch (*kind) {
    case EntryKind::SourcePresent: return SourcePresent{};
    case EntryKind::BuildClean: return BuildClean{};
    case EntryKind::ContractMatches: return ContractMatches{};
    case EntryKind::TestPasses:
      if (word == "test-passes") return TestPasses{};
      return std::nullopt;
    default: return std::nullopt;
  }
}

// The trimmed string value of `key`, or empty for anything else.
std::string field_text(const json::Value& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return {};
  return std::string(text::trim(it->get_ref<const std::string&>()));
}

std::optional<std::uint16_t> status_from_digits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> route_status(const json::Value& entry) {
  const auto it = entry.find("status");
  if (it == entry.end()) return std::nullopt;
  const json::Value& v = *it;
  if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
    const std::uint64_t n = v.is_number_unsigned() ? v.get<std::uint64_t>() : static_cast<std::uint64_t>(v.get<std::int64_t>());
    if (n == 0) return std::nullopt;
    if (n > 65535) return std::uint16_t{65535};
    return static_cast<std::uint16_t>(n);
  }
  if (v.is_string()) {
    std::string_view s = text::trim(v.get_ref<const std::string&>());
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    return status_from_digits(s);
  }
  return std::nullopt;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

EvidenceContract from_object(EntryKind kind, const json::Value& entry) {
  switch (kind) {
    case EntryKind::SourcePresent: return SourcePresent{};
    case EntryKind::BuildClean: return BuildClean{};
    case EntryKind::ContractMatches: return ContractMatches{};
    case EntryKind::FileExists: {
      std::string path = field_text(entry, "path");
      if (path.empty()) return Malformed{"file-exists: missing a non-empty `path`"};
      return FileExists{std::move(path)};
    }
    case EntryKind::FileContains: {
      std::string path = field_text(entry, "path");
      std::string needle = field_text(entry, "needle");
      if (needle.empty()) needle = field_text(entry, "contains");
      if (path.empty() || needle.empty()) return Malformed{"file-contains: requires a non-empty `path` and `needle`"};
      return FileContains{std::move(path), std::move(needle)};
    }
    case EntryKind::TestPasses: {
      std::string name = field_text(entry, "name");
      if (name.empty()) return TestPasses{};
      return TestPasses{std::move(name)};
    }
    case EntryKind::RouteResponds: {
      std::string path = field_text(entry, "path");
      if (path.empty()) return Malformed{"route-responds: missing a non-empty `path`"};
      std::string method = upper_ascii(field_text(entry, "method"));
      if (method.empty()) method = "GET";
      return RouteResponds{std::move(method), std::move(path), route_status(entry)};
    }
  }
  return SourcePresent{};
}

}  // namespace

std::optional<EvidenceContract> parse_evidence_contract(const json::Value& entry) {
  if (entry.is_string()) return from_bare_word(kind_word(entry.get_ref<const std::string&>()));
  if (!entry.is_object()) return std::nullopt;
  // `kind` wins when present, whatever it holds; only its absence consults `type`.
  auto it = entry.find("kind");
  if (it == entry.end()) it = entry.find("type");
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  const std::optional<EntryKind> kind = object_kind(kind_word(it->get_ref<const std::string&>()));
  if (!kind) return std::nullopt;
  return from_object(*kind, entry);
}

std::vector<EvidenceContract> gather_evidence(const std::vector<json::Value>& entries) {
  std::vector<EvidenceContract> out;
  for (const json::Value& entry : entries)
    if (std::optional<EvidenceContract> contract = parse_evidence_contract(entry)) push_unique(out, std::move(*contract));
  return out;
}

}  // namespace tolvar::agent::plan
