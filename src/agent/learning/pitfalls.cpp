#include "agent/learning/pitfalls.hpp"

#include "core/json/codec.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::learning {
namespace fs = std::filesystem;

namespace {

// A malformed member makes the line no lesson at all.
struct NotALesson {};

std::string text_member(const json::Value& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) throw NotALesson{};
  return it->get<std::string>();
}

std::vector<std::string> text_list_member(const json::Value& object, const char* key) {
  std::vector<std::string> out;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return out;
  if (!it->is_array()) throw NotALesson{};
  for (const json::Value& item : *it) {
    if (!item.is_string()) throw NotALesson{};
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::uint32_t count_member(const json::Value& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return 0;
  if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0)) throw NotALesson{};
  const auto value = it->get<std::uint64_t>();
  if (value > UINT32_MAX) throw NotALesson{};
  return static_cast<std::uint32_t>(value);
}

bool flag_member(const json::Value& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return false;
  if (!it->is_boolean()) throw NotALesson{};
  return it->get<bool>();
}

// Recurring wins over validated; validated is a proven fix, or a warning
// shown twice after which the pitfall did not come back.
PitfallStatus status_of(const json::Value& efficacy, std::uint32_t hits) {
  if (flag_member(efficacy, "recurred_after_warning")) return PitfallStatus::Recurring;
  const bool proven = flag_member(efficacy, "proven_fix");
  const std::uint32_t injected = count_member(efficacy, "injected");
  const std::uint32_t seen_at_injection = count_member(efficacy, "occ_at_injection");
  if (proven || (injected >= 2 && seen_at_injection >= hits)) return PitfallStatus::Validated;
  return PitfallStatus::Active;
}

}  // namespace

std::string_view pitfall_status_name(PitfallStatus status) {
  switch (status) {
    case PitfallStatus::Active: return "active";
    case PitfallStatus::Validated: return "validated";
    case PitfallStatus::Recurring: return "recurring";
  }
  return "active";
}

std::optional<PitfallSummary> parse_pitfall_line(std::string_view line) {
  if (text::trim(line).empty()) return std::nullopt;
  try {
    const json::Value lesson = json::read_document<json::Value>(line);
    if (!lesson.is_object() || text_member(lesson, "kind") != "dev_error") return std::nullopt;
    PitfallSummary pitfall;
    pitfall.title = text_member(lesson, "title");
    pitfall.signature = text_member(lesson, "signature");
    pitfall.fix = text_member(lesson, "fix");
    pitfall.context = text_list_member(lesson, "context");
    const std::uint32_t occurrences = count_member(lesson, "occurrences");
    pitfall.hits = occurrences == 0 ? 1 : occurrences;
    if (const auto it = lesson.find("efficacy"); it != lesson.end() && !it->is_null()) {
      if (!it->is_object()) return std::nullopt;
      pitfall.failed_fixes = text_list_member(*it, "failed_fixes");
      pitfall.status = status_of(*it, pitfall.hits);
    }
    return pitfall;
  } catch (const json::JsonError&) {
    return std::nullopt;
  } catch (const NotALesson&) {
    return std::nullopt;
  }
}

std::vector<PitfallSummary> load_pitfalls(const fs::path& root) {
  std::vector<PitfallSummary> out;
  const auto read =
      files::read_regular_file(root / ".tolvar" / "learned" / "_raw" / "dev-errors.jsonl", files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return out;
  std::string_view rest = read.bytes;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    if (auto pitfall = parse_pitfall_line(rest.substr(0, nl))) out.push_back(std::move(*pitfall));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return out;
}

PitfallCounts read_dev_errors(const fs::path& root) {
  PitfallCounts counts;
  for (const PitfallSummary& pitfall : load_pitfalls(root)) {
    ++counts.total;
    switch (pitfall.status) {
      case PitfallStatus::Active: ++counts.active; break;
      case PitfallStatus::Validated: ++counts.validated; break;
      case PitfallStatus::Recurring: ++counts.recurring; break;
    }
  }
  return counts;
}

}  // namespace tolvar::agent::learning
