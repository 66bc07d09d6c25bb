/*
 * Writes lessons out as Markdown notes, first into the project and then, for those that qualify,
 * into the user-wide directory. export_lesson_notes filters the live lessons, picks one per note
 * key, clears the old notes of the domains it was given and writes the new ones. promote then gets
 * the live lessons again, not just the picked ones, because it counts the requirements behind each
 * key. File names carry a hash of the key, so the same domain and title lead to the same file on
 * each run.
 */
#include "agent/learning/lesson_notes.hpp"

#include <cmath>
#include <map>
#include <set>
#include <system_error>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "agent/learning/learned_notes.hpp"
#include "agent/state/words.hpp"
#include "core/atomic_write.hpp"
#include "core/error.hpp"
#include "core/hashes.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "platform/files_below.hpp"
#include "core/paths.hpp"

namespace tolvar::agent::learning {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kUserSlugChars = 80;
constexpr double kMinAgeWeight = 0.03;
constexpr double kHalfLifeDays = 30.0;
constexpr double kSecondsPerDay = 86400.0;

std::string hash_digits(const Lesson& lesson) { return fmt::format("{:016x}", note_hash(note_key(lesson))); }

// Too old to matter any more: a weight that halves every 30 days below 0.03
// (about 152 days). Pitfalls never age out; a date that does not read stays.
bool aged_out(const Lesson& lesson, std::chrono::system_clock::time_point now) {
  if (lesson.kind == LessonKind::DevError) return false;
  const auto seen = timefmt::parse_utc_timestamp(lesson.first_seen);
  // The age test rests on this date alone; one in the future gives 0 days below, hence full
  // weight.
  if (!seen) return false;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *seen).count();
  const double days = seconds > 0 ? static_cast<double>(seconds) / kSecondsPerDay : 0.0;
  return std::exp2(-days / kHalfLifeDays) < kMinAgeWeight;
}

// The order that picks one lesson per note key: later first sighting, then
// the longer fix, then the title.
auto note_rank(const Lesson& lesson) {
  // The views point into the lesson, so a rank must not outlive it. Timestamps are compared as
  // text, which follows time only while they share one format.
  return std::make_tuple(std::string_view(lesson.first_seen), lesson.fix.size(), std::string_view(lesson.title));
}

// Keeps the clean-up to names shaped like the ones project_note_name makes: "lesson-net-0a.md"
// matches, while "readme.md" and "lesson-net.md.bak" do not and stay on disk.
bool is_project_note_file(const std::string& name) {
  if (!text::is_valid_utf8(name) || name.size() < 7 || !name.starts_with("lesson-")) return false;
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "md") == 0;
}

// A directory of notes that is a real directory (never a link that could lead
// the clean-up or the writes out of the learned tree).
bool ensure_note_dir(const fs::path& base, const std::string& domain) {
  if (platform::create_dirs_below(base, domain)) return false;
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link to a directory is answered with false.
  return fs::is_directory(fs::symlink_status(base / domain, ec));
}

void clear_project_notes(const fs::path& dir, const std::string& domain) {
  if (!ensure_note_dir(dir, domain)) return;
  std::error_code ec;
  // Names are gathered first and removed after the walk, because the standard leaves open what an
  // iterator sees when its directory changes under it.
  std::vector<std::string> stale;
  for (fs::directory_iterator it(dir / domain, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code status_ec;
    const std::string name = it->path().filename().string();
    if (fs::is_regular_file(it->symlink_status(status_ec)) && !status_ec && is_project_note_file(name))
      stale.push_back(name);
  }
  for (const std::string& name : stale) (void)platform::remove_file_below(dir, fs::path(domain) / name);
}

// Copies a lesson to the user-wide directory when its key was seen under two different source
// requirements, or when one of its pitfalls has a signature outside "general/". Two lessons from
// the same requirement count once, so they do not qualify by themselves. The groups hold pointers
// into `live`, which must stay unchanged meanwhile.
void promote(const std::vector<Lesson>& live) {
  // Groups by note key in order of first appearance.
  std::vector<std::string> order;
  std::map<std::string, std::vector<const Lesson*>> groups;
  for (const Lesson& lesson : live) {
    const std::string key = note_key(lesson);
    auto [it, inserted] = groups.try_emplace(key);
    if (inserted) order.push_back(key);
    it->second.push_back(&lesson);
  }
  std::optional<fs::path> user_dir;
  for (const std::string& key : order) {
    const auto& group = groups[key];
    std::set<std::string_view> requirements;
    bool known_pitfall = false;
    for (const Lesson* lesson : group) {
      requirements.insert(lesson->source_requirement);
      if (lesson->kind == LessonKind::DevError && !lesson->signature.empty() &&
          !lesson->signature.starts_with("general/"))
        known_pitfall = true;
    }
    if (requirements.size() < 2 && !known_pitfall) continue;
    // On equal rank the first lesson of the group stays.
    const Lesson* best = group.front();
    for (const Lesson* lesson : group)
      if (note_rank(*lesson) > note_rank(*best)) best = lesson;
    // Looked up once, and only when some group qualifies; without a user-wide directory nothing
    // more can be promoted.
    if (!user_dir) {
      user_dir = global_learned_dir();
      if (!user_dir) return;
    }
    if (!ensure_note_dir(*user_dir, best->domain)) continue;
    try {
      write_atomic(*user_dir / best->domain / user_note_name(*best), render_lesson_note(*best));
    } catch (const Error&) {
      // The user-wide copy is a convenience; the project note stands.
    }
  }
}

}  // namespace

std::uint64_t note_hash(std::string_view text) {
  std::string bytes(text);
  bytes += '\xFF';
  return hashes::siphash13(bytes);
}

std::string note_key(const Lesson& lesson) { return lesson.domain + "::" + lesson.title; }

std::string project_note_name(const Lesson& lesson) {
  return "lesson-" + lesson.domain + "-" + hash_digits(lesson) + ".md";
}

std::string user_note_name(const Lesson& lesson) {
  // The raw key is repaired for the slug only; hash_digits still hashes the original bytes.
  // Because the slug folds characters together, the hash keeps names apart: "net::a b" and
  // "net::a-b" both give "net--a-b".
  std::string key = note_key(lesson);
  if (!text::is_valid_utf8(key)) key = text::decode_utf8_lossy(key);
  const std::string_view view = key;
  std::string slug;
  std::size_t pos = 0;
  while (pos < view.size()) {
    const char32_t c = text::next_code_point(view, pos);
    slug += state::is_ascii_alnum(c) ? static_cast<char>(c) : '-';
  }
  return text::truncate_with_ellipsis(slug, kUserSlugChars) + "-" + hash_digits(lesson) + ".md";
}

std::string render_lesson_note(const Lesson& lesson) {
  const std::string keywords = fmt::format("{}", fmt::join(lesson.keywords, ", "));
  std::string note;
  note += "---\n";
  note += "id: lesson-" + lesson.domain + "\n";
  note += "title: " + lesson.title + "\n";
  note += "domain: " + lesson.domain + "\n";
  note += "category: learned\n";
  note += "tags: [" + keywords + "]\n";
  note += "maintainer: auto-sediment\n";
  // The first 10 characters of an ISO timestamp are its date.
  note += "last_updated: " + std::string(text::truncate_chars(lesson.first_seen, 10)) + "\n";
  note += "---\n";
  note += fmt::format("# {} {}: {}\n", lesson_kind_tag(lesson.kind), lesson_kind_label(lesson.kind), lesson.title);
  note += "\n## Symptom\n\n" + lesson.body + "\n";
  note += "\nKeywords: " + keywords + "\n";
  note += "\n## Fix\n\n" + lesson.fix + "\n";
  note += "\n## Root cause\n\n" + lesson.root_cause + "\n";
  return note;
}

bool is_note_domain(std::string_view domain) {
  return paths::is_plain_component(domain);
}

void export_lesson_notes(const fs::path& root, const std::vector<Lesson>& lessons, bool prune_by_age,
                         std::chrono::system_clock::time_point now) {
  // Taken from all lessons, retired and aged ones included, so that a domain whose lessons have
  // all gone still gets its old notes cleared.
  std::set<std::string> domains;
  for (const Lesson& lesson : lessons)
    if (is_note_domain(lesson.domain)) domains.insert(lesson.domain);

  std::vector<Lesson> live;
  for (const Lesson& lesson : lessons)
    if (!lesson.invalidated && !(prune_by_age && aged_out(lesson, now))) live.push_back(lesson);
  // Returning before the clean-up leaves the existing notes in place.
  if (live.empty()) return;

  // Points into `live`, which must not grow or shrink from here on.
  std::map<std::string, const Lesson*> best;
  for (const Lesson& lesson : live) {
    auto [it, inserted] = best.try_emplace(note_key(lesson), &lesson);
    // A later lesson of equal rank replaces the earlier one, so ties go to the last in load order.
    if (!inserted && !(note_rank(*it->second) > note_rank(lesson))) it->second = &lesson;
  }

  const fs::path notes = root / ".tolvar" / "learned";
  std::error_code ec;
  fs::create_directories(notes, ec);
  for (const std::string& domain : domains) clear_project_notes(notes, domain);

  // The keyword index's signature is over the notes' contents: notes written
  // again as they were leave the stored index trusted, and any change to one
  // makes the next build rebuild.
  for (const auto& [key, lesson] : best) {
    // The age and retirement filter let unusable domains through, so they are dropped here before
    // one becomes part of a path.
    if (!is_note_domain(lesson->domain)) continue;
    (void)platform::write_file_below(notes, fs::path(lesson->domain) / project_note_name(*lesson),
                                     render_lesson_note(*lesson));
  }

  // Holds every live lesson of a usable domain, several per key where they exist; passing only
  // `best` would hide that a lesson came from more than one requirement.
  std::vector<Lesson> promotable;
  for (const Lesson& lesson : live)
    if (is_note_domain(lesson.domain)) promotable.push_back(lesson);
  promote(promotable);
}

}  // namespace tolvar::agent::learning
