/*
 * Stores lessons as lines of JSON and derives from their texts the keywords and keys used to match
 * them. Reading takes a whole file, checks that it is UTF-8 and then parses it line by line, so
 * one bad line costs only itself. Rewriting a store builds the full content first and swaps it in
 * through atomic_replace, while appending adds lines to the existing file. No function here takes
 * dev_errors_lock itself; a caller that reads, changes and rewrites the pitfall store must hold it
 * across all three steps.
 */
#include "agent/learning/lessons.hpp"
#include "core/write_root.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>
#include <unicode/uchar.h>

#include <fmt/format.h>

#include "agent/state/words.hpp"
#include "core/hashes.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "platform/fd.hpp"

namespace tolvar::agent::learning {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLessonMaxKeywords = 20;
// Counted in bytes, not characters: "db" is dropped, while a single three-byte CJK character
// passes.
constexpr std::size_t kMinWordBytes = 3;


// The bytes are a view into the scanned text, so a character must not outlive that text.
struct LessonCharacter {
  char32_t code_point;
  std::string_view bytes;
};

std::vector<LessonCharacter> lesson_characters(std::string_view text) {
  std::vector<LessonCharacter> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = text::next_code_point(text, pos);
    out.push_back({c, text.substr(start, pos - start)});
  }
  return out;
}

// Two passes over one text: whole words first, then single CJK characters and their pairs. "Fix DB
// 错误" gives "fix" (two-byte "db" is dropped) and the six-byte word "错误", then "错" and "误"; the
// pair "错误" is already present.
void add_keywords_of(std::string_view text, std::vector<std::string>& out) {
  const std::vector<LessonCharacter> chars = lesson_characters(text);
  std::size_t i = 0;
  while (i < chars.size()) {
    if (!is_word_character(chars[i].code_point)) {
      ++i;
      continue;
    }
    const char* begin = chars[i].bytes.data();
    std::size_t end = i;
    while (end < chars.size() && is_word_character(chars[end].code_point)) ++end;
    // The views are adjacent slices of one buffer, so the run spans from the first character's
    // start to the last one's end.
    const char* stop = chars[end - 1].bytes.data() + chars[end - 1].bytes.size();
    std::string word = text::to_lower_ascii(std::string_view(begin, static_cast<std::size_t>(stop - begin)));
    if (word.size() >= kMinWordBytes) state::add_once(out, std::move(word));
    i = end;
  }
  for (std::size_t k = 0; k < chars.size(); ++k) {
    if (!is_cjk(chars[k].code_point)) continue;
    state::add_once(out, std::string(chars[k].bytes));
    if (k + 1 < chars.size() && is_cjk(chars[k + 1].code_point))
      state::add_once(out, std::string(chars[k].bytes) + std::string(chars[k + 1].bytes));
  }
}

// A single write may take only part of the bytes, so the remainder is offered again until nothing
// is left. A write of zero bytes counts as failure, which keeps the loop from spinning.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = platform::write_some(fd, bytes);
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// A clock set before 1970 gives 0 instead of wrapping round to a huge unsigned stamp.
std::uint64_t epoch_nanos() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
}

// Must be called right after the failing call, since later system calls may overwrite errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

// Ideographs from U+20000 upwards fall outside these ranges: they still form words, but give no
// single-character or pair keywords.
bool is_cjk(char32_t c) noexcept {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x3040 && c <= 0x30FF) || (c >= 0xAC00 && c <= 0xD7AF);
}

// ASCII is decided without a Unicode lookup. Beyond it, the number categories also admit
// characters that are not alphabetic, such as "²" and "½".
bool is_word_character(char32_t c) noexcept {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The temporary file lies in the target's own directory because a rename cannot cross file
// systems. The content is synced before the rename, so the final name is not given to data that
// has yet to reach the disk.
std::error_code atomic_replace(const fs::path& path, std::string_view content) {
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string name = path.filename().string();
  if (name.empty() || !text::is_valid_utf8(name)) name = "lesson";
  const std::string pid = std::to_string(::getpid());
  // The name is unique per process and instant; two writers that meet in the
  // same nanosecond still never share a file, because the create is
  // exclusive and a taken name is retried with a later stamp.
  std::uint64_t nanos = epoch_nanos();
  fs::path temp;
  int raw_fd = -1;
  for (int attempt = 0; attempt < 64 && raw_fd < 0; ++attempt) {
    temp = dir / fmt::format(".{}.{}.{}.tmp", name, pid, nanos);
    raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    // Only a taken name is worth another attempt; a missing directory or a refused permission
    // would fail the same way under any name.
    if (raw_fd < 0 && errno != EEXIST) return last_error();
    // The stamp rises even when the clock stands still or steps back: after 500 with the clock
    // still at 500, the next name uses 501.
    nanos = std::max(nanos + 1, epoch_nanos());
  }
  if (raw_fd < 0) return std::make_error_code(std::errc::file_exists);
  platform::UniqueFd fd(raw_fd);
  if (!write_all(fd.get(), content) || ::fdatasync(fd.get()) != 0) {
    // Saved before the close and the unlink, which may change errno.
    const std::error_code error = last_error();
    fd.reset();
    ::unlink(temp.c_str());
    // A write that returns zero need not set errno; the fallback keeps such a failure from being
    // returned as an empty code, which means success.
    return error ? error : std::make_error_code(std::errc::io_error);
  }
  fd.reset();
  // The rename swaps the directory entry in one step. If the target is a symbolic link, the link
  // itself is replaced, not the file it points to.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const std::error_code error = last_error();
    ::unlink(temp.c_str());
    return error;
  }
  return {};
}

std::string_view lesson_kind_tag(LessonKind kind) {
  switch (kind) {
    case LessonKind::Failure: return "[warn]";
    case LessonKind::Revision: return "[write]";
    case LessonKind::ValidatedPattern: return "[ok]";
    case LessonKind::DevError: return "[pitfall]";
    case LessonKind::Belief: return "[belief]";
  }
  return {};
}

std::string_view lesson_kind_label(LessonKind kind) {
  switch (kind) {
    case LessonKind::Failure: return "Failure";
    case LessonKind::Revision: return "Revision";
    case LessonKind::ValidatedPattern: return "Validated pattern";
    case LessonKind::DevError: return "Dev error";
    case LessonKind::Belief: return "Folded rule";
  }
  return {};
}

// first_seen holds whole seconds, so two lessons with the same domain and title made within one
// second have equal identities.
Lesson make_lesson(LessonKind kind) {
  Lesson lesson;
  lesson.kind = kind;
  lesson.first_seen = timefmt::utc_now();
  lesson.occurrences = 1;
  lesson.trust = 0.5F;
  return lesson;
}

fs::path lesson_store_dir(const fs::path& root) { return root / ".tolvar" / "learned" / "_raw"; }

std::string lesson_line(const Lesson& lesson) {
  // The change below is made on this JSON value, so the caller's lesson keeps its trust.
  json::Value value = json::to_value(lesson);
  // JSON has no form for a non-finite number (it would be written as null
  // and the line could no longer be read); such a trust is stored as unset.
  if (!std::isfinite(lesson.trust)) value["trust"] = json::f32_value(0.0F);
  return json::dump_compact(value);
}

std::optional<Lesson> parse_lesson_line(std::string_view line) {
  try {
    return json::read_document<Lesson>(line);
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

std::vector<Lesson> read_raw_lessons(const fs::path& root, std::string_view file) {
  const auto read = files::read_regular_file(lesson_store_dir(root) / file, files::LinkPolicy::Follow);
  std::vector<Lesson> lessons;
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return lessons;
  std::string_view rest = read.bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // Without a further line break, end is npos and the line is all that remains, so an
    // unterminated last line is still read.
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (text::trim(line).empty()) continue;
    if (auto lesson = parse_lesson_line(line)) lessons.push_back(std::move(*lesson));
  }
  return lessons;
}

// An error from creating the directory is not examined here, because the replace then fails on its
// own when it opens the temporary file.
void write_raw_lessons(const fs::path& root, std::string_view file, const std::vector<Lesson>& lessons) {
  const fs::path dir = lesson_store_dir(root);
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string content;
  for (const Lesson& lesson : lessons) content += lesson_line(lesson) + "\n";
  // A failed replace leaves the previous store as it was; learning never holds up a run.
  (void)atomic_replace(dir / file, content);
}

// An empty list returns before the directory or file is created, unlike write_raw_lessons, which
// leaves an empty store. After a failed write the remaining lessons are not attempted, but the
// lines already written stay.
void append_lessons(const fs::path& root, std::string_view file, const std::vector<Lesson>& lessons) {
  if (lessons.empty()) return;
  const fs::path dir = lesson_store_dir(root);
  std::error_code ec;
  fs::create_directories(dir, ec);
  const platform::UniqueFd fd(open_for_append(dir / file, 0644));
  if (!fd) return;
  // One write per line, so lines appended by another writer never interleave with it.
  for (const Lesson& lesson : lessons)
    if (!write_all(fd.get(), lesson_line(lesson) + "\n")) return;
}

// Beliefs are not among these stores; a caller that wants them reads kBeliefsStore separately.
std::vector<Lesson> read_project_lessons(const fs::path& root) {
  std::vector<Lesson> all;
  for (std::string_view store : kProjectLessonStores) {
    std::vector<Lesson> lessons = read_raw_lessons(root, store);
    all.insert(all.end(), std::make_move_iterator(lessons.begin()), std::make_move_iterator(lessons.end()));
  }
  return all;
}

LessonIdentity lesson_identity(const Lesson& lesson) { return {lesson.domain, lesson.title, lesson.first_seen}; }

// Beliefs keep these keys on disk, so changing the separators, the trimming or the hash would stop
// stored keys from matching their lessons.
std::string lesson_evidence_key(const Lesson& lesson) {
  std::string material(text::trim(lesson.root_cause));
  // 0xFF does not occur in UTF-8, so the border between the texts cannot shift: cause "ab" with
  // fix "c" hashes different bytes from cause "a" with fix "bc".
  material += "\xFF";
  material += '\0';
  material += "\xFF";
  material += text::trim(lesson.fix);
  material += "\xFF";
  std::string key = lesson.domain;
  key += '\0';
  key += lesson.title;
  key += '\0';
  key += fmt::format("{:016x}", hashes::siphash13(material));
  return key;
}

std::vector<std::string> keyword_tokens(std::string_view a, std::string_view b, std::string_view c) {
  std::vector<std::string> keywords;
  for (std::string_view text : {a, b, c}) add_keywords_of(text, keywords);
  // The cut falls on the latest finds: 15 keywords from the first text and 9 new ones from the
  // second make 24, and the second text loses its last 4.
  if (keywords.size() > kLessonMaxKeywords) keywords.resize(kLessonMaxKeywords);
  return keywords;
}

// The local static is initialised once, on first use, even with several threads. The mutex is not
// recursive, so a thread that holds it must not lock it again.
std::mutex& dev_errors_lock() {
  static std::mutex lock;
  return lock;
}

// All or nothing: with arity 1, [["a"],["b"]] gives two tuples, but [["a"],["b","c"]] gives none,
// and the tuple already collected is discarded.
std::vector<std::vector<std::string>> read_text_tuples(const fs::path& file, std::size_t arity) {
  const auto read = files::read_regular_file(file, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return {};
  std::vector<std::vector<std::string>> out;
  try {
    json::JsonReader reader(read.bytes);
    reader.begin_array();
    bool first = true;
    while (reader.next_element(first)) {
      reader.begin_array();
      std::vector<std::string> parts;
      bool inner_first = true;
      while (reader.next_element(inner_first)) {
        if (reader.peek() != json::Kind::String) return {};
        parts.push_back(reader.read_string());
      }
      if (parts.size() != arity) return {};
      out.push_back(std::move(parts));
    }
    reader.finish();
  } catch (const json::JsonError&) {
    return {};
  }
  return out;
}

}  // namespace tolvar::agent::learning
