/*
 * Finds placeholder text in the Markdown documents of a directory, keeps the findings as a ledger
 * file and turns the gravest ones into lessons. The scan classifies one line at a time and yields
 * `DebtItem`s, which the ledger writer, the lesson writer and the key functions each take as a
 * plain list, so they can be used independently. No state is held between calls except the ledger
 * on disk. Writing replaces that file whole, so a comparison with the previous findings needs the
 * old ledger read and parsed before the new one is written.
 */
#include "agent/quality/debt_ledger.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "agent/learning/lessons.hpp"
#include "core/atomic_write.hpp"
#include "core/json/codec.hpp"
#include "core/json/writer.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "core/time.hpp"

namespace tolvar::agent::quality {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSnippetChars = 80;

// The path of a document relative to the parent of the scanned directory.
std::string debt_file_name(const fs::path& dir, const std::string& name) {
  // "/p/output" and "a.md" give "output/a.md", and so does the bare relative directory "output",
  // whose parent is empty. A directory written with a trailing slash has an empty last component,
  // so its documents keep the whole path.
  const fs::path parent = dir.parent_path();
  const fs::path dir_name = dir.filename();
  std::string out = parent.empty() || dir_name.empty() ? (dir / name).string() : (dir_name / name).string();
  // The file name is part of `DebtKey`, so one separator keeps keys comparable however the
  // platform prints paths.
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool has_md_extension(std::string_view name) {
  // Only the last dot counts and the match is case-sensitive: "a.b.md" passes, "A.MD" does not,
  // nor does a file called just ".md".
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "md";
}

// The gate's own Markdown report lists the checks' findings, TODO markers
// among them; scanning it would turn the report into debt of its own.
bool is_gate_report(std::string_view name) {
  const std::string_view stem = name.substr(0, name.rfind('.'));
  return stem.find("quality-gate") != std::string_view::npos;
}

// What a grave kind's lesson says: the check it names, the remedy and the cause.
struct GraveKindText {
  DebtKind kind;
  std::string_view check;
  std::string_view fix;
  std::string_view root_cause;
};

// The order here is the order in which `record_debt_lessons` emits lessons. A kind without an
// entry still reaches the ledger but leaves no lesson.
constexpr std::array<GraveKindText, 2> kGraveKinds{{
    {DebtKind::FillerText, "Filler / Lorem ipsum text in delivered docs",
     "Replace EVERY Lorem-ipsum / filler passage with real, requirement-specific content. Filler signals a doc that "
     "can't be acted on downstream.",
     "Placeholder filler was shipped instead of real content — the artifact looks complete but carries no "
     "actionable detail."},
    {DebtKind::UnfilledAcceptance, "Unfilled Given/When/Then acceptance criteria",
     "Fill in every Given/When/Then with concrete pre-conditions, actions and observable outcomes (GET returns "
     "list, POST creates with id, …). Unfilled criteria can't gate delivery.",
     "Acceptance criteria were left as `Given TODO` templates — there is nothing for the quality gate or a "
     "reviewer to verify against."},
}};

// Three filler lines give one lesson with "(3×)" in its title; `location` is a single "file:line"
// sample, not the full list.
learning::Lesson debt_lesson(const GraveKindText& text, std::size_t count, const std::string& location,
                             std::string_view requirement, const std::string& now) {
  learning::Lesson lesson = learning::make_lesson(learning::LessonKind::Failure);
  lesson.domain = "governance";
  lesson.title = fmt::format("Tech debt: {} ({}×)", text.check, count);
  lesson.body = fmt::format(
      "The latest run left {} `{}` debt item(s) in the delivered docs (e.g. {}). High-severity debt like this "
      "means the artifact reads as finished but isn't actionable.\n\nRequirement: {}",
      count, debt_kind_name(text.kind), location, requirement);
  lesson.fix = std::string(text.fix);
  lesson.root_cause = std::string(text.root_cause);
  lesson.keywords = learning::keyword_tokens(text.check, location, requirement);
  lesson.source_requirement = std::string(requirement);
  lesson.first_seen = now;
  return lesson;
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
    // The last line may lack a newline. Going on would compute `npos + 1`, which wraps to 0,
    // remove nothing and repeat that line forever.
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
  // Taken once, so all findings of a scan carry the same `first_seen`. It is the time of this
  // scan; nothing is carried over from an earlier ledger.
  const std::string now = timefmt::utc_now();
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return items;
  for (const fs::directory_entry& entry : it) {
    std::string name = entry.path().filename().string();
    if (has_md_extension(name) && !is_gate_report(name)) names.push_back(std::move(name));
  }
  // Directory iteration has no specified order; sorting makes repeated scans of the same files
  // list their findings alike.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const auto read = files::read_regular_file(dir / name, files::LinkPolicy::Follow);
    // A document that cannot be read or is not valid UTF-8 is skipped whole, so no snippet holds
    // broken text.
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

fs::path debt_ledger_path(const fs::path& root) { return root / ".tolvar" / "tech-debt.jsonl"; }

// An empty `items` produces an empty ledger text, so a caller that wants to keep the last findings
// must not call this after a scan without debt. The returned path is no proof that the write
// succeeded.
fs::path write_debt_ledger(const fs::path& root, const std::vector<DebtItem>& items) {
  const fs::path path = debt_ledger_path(root);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::string text;
  for (const DebtItem& item : items) text += json::write_compact(item) + "\n";
  try {
    write_atomic(path, text);
  } catch (const std::exception&) {
    // The ledger is a convenience for `report`; the old one stays.
  }
  return path;
}

void record_debt_lessons(const fs::path& root, const std::vector<DebtItem>& items, std::string_view requirement) {
  std::vector<learning::Lesson> lessons;
  std::string now;
  for (const GraveKindText& grave : kGraveKinds) {
    // `first` points into `items` and supplies the lesson's sample location. For a list straight
    // from the scan that is the earliest line of the first affected document by name.
    std::size_t count = 0;
    const DebtItem* first = nullptr;
    for (const DebtItem& item : items) {
      if (item.kind != grave.kind) continue;
      if (first == nullptr) first = &item;
      ++count;
    }
    if (first == nullptr) continue;
    // Read at most once and only when a lesson is due, so both lessons of one call share their
    // time.
    if (now.empty()) now = timefmt::utc_now();
    lessons.push_back(debt_lesson(grave, count, fmt::format("{}:{}", first->file, first->line), requirement, now));
  }
  learning::append_lessons(root, learning::kTechDebtStore, lessons);
}

std::set<DebtKey> debt_key_set(const std::vector<DebtItem>& items) {
  std::set<DebtKey> keys;
  for (const DebtItem& item : items) keys.insert(debt_key(item));
  return keys;
}

// The arguments are not interchangeable: with the old keys as `a` and the new ones as `b` it
// counts findings that are gone, and swapped it counts those that have appeared. For {x, y}
// against {y, z} the result is 1.
std::uint64_t count_keys_missing_from(const std::set<DebtKey>& a, const std::set<DebtKey>& b) {
  return static_cast<std::uint64_t>(std::count_if(a.begin(), a.end(), [&](const DebtKey& key) { return !b.contains(key); }));
}

}  // namespace tolvar::agent::quality
