#include "agent/learning/knowledge_files.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>

#include "core/env.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::learning {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kKnowledgeMaxDepth = 4;
constexpr std::size_t kKnowledgeEnterLimit = 200;

constexpr std::array<std::string_view, 15> kKnowledgeStopWords{"the",   "and",   "for",    "with",   "that",
                                                      "from",  "this",  "have",   "into",   "make",
                                                      "want",  "build", "needs",  "create", "system"};
constexpr std::string_view kKnowledgeSupportWord = "support";

bool knowledge_dir_has_entries(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  return !ec && it != fs::directory_iterator();
}

bool is_knowledge_markdown_name(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;  // ".md" alone is a hidden name, not an extension
  return name.substr(dot + 1) == "md";
}

// The entry of a file found below `root`: the part of its path after the
// first "/knowledge/", so the usual corpus shows `topic/file.md`. Readers
// join the entry to the knowledge root again; when that would not lead back
// to this file (a root below some other "knowledge" directory, or a
// "knowledge" directory inside the corpus) the full path stands instead, which
// a join leaves as it is (made absolute first for a relative walk). None for
// a path that is not valid UTF-8.
std::optional<std::string> knowledge_entry_text(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = path.is_absolute() ? path : fs::absolute(path, ec);
  const std::string full = ec ? path.native() : absolute.native();
  if (!text::is_valid_utf8(full)) return std::nullopt;
  constexpr std::string_view kMarker = "/knowledge/";
  const auto marker = full.find(kMarker);
  if (marker == std::string::npos) return full;
  std::string entry = full.substr(marker + kMarker.size());
  if ((root / entry).lexically_normal() != path.lexically_normal()) return full;
  return entry;
}

// The entries of one directory in byte order of their names, so the walk and
// its cap come out the same on every file system. Empty when it cannot be read.
std::vector<fs::directory_entry> sorted_knowledge_entries(const fs::path& dir) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return entries;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    entries.push_back(*it);
  }
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
  return entries;
}

void walk_knowledge_dir(const fs::path& root, const fs::path& dir, std::vector<std::string>& out, std::size_t depth) {
  if (depth > kKnowledgeMaxDepth || out.size() >= kKnowledgeEnterLimit) return;
  for (const fs::directory_entry& entry : sorted_knowledge_entries(dir)) {
    std::error_code type_ec;
    if (entry.is_directory(type_ec)) {
      walk_knowledge_dir(root, entry.path(), out, depth + 1);
    } else if (is_knowledge_markdown_name(entry.path())) {
      if (auto text = knowledge_entry_text(root, entry.path())) out.push_back(std::move(*text));
    }
  }
}

}  // namespace

fs::path knowledge_root(const fs::path& project_root) {
  const fs::path local = project_root / "knowledge";
  if (knowledge_dir_has_entries(local)) return local;
  if (auto configured = env::get("TOLVAR_KNOWLEDGE_DIR");
      configured && !configured->empty() && is_existing_directory(*configured))
    return fs::path(*configured);
  for (const char* var : {"HOME", "USERPROFILE"}) {
    auto home = env::get(var);
    if (!home || home->empty()) continue;
    const fs::path user = fs::path(*home) / ".tolvar" / "knowledge";
    if (is_existing_directory(user)) return user;
    break;
  }
  return local;
}

void collect_knowledge_files(const fs::path& dir, std::vector<std::string>& out, std::size_t depth) {
  walk_knowledge_dir(dir, dir, out, depth);
}

std::vector<std::string> extract_keywords(std::string_view requirement) {
  std::vector<std::string> keywords;
  auto flush = [&](std::string& word) {
    if (word.size() >= 3 && std::find(kKnowledgeStopWords.begin(), kKnowledgeStopWords.end(), word) == kKnowledgeStopWords.end() &&
        word != kKnowledgeSupportWord && std::find(keywords.begin(), keywords.end(), word) == keywords.end())
      keywords.push_back(word);
    word.clear();
  };
  std::string word;
  for (const char c : requirement) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum)
      word.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    else
      flush(word);
  }
  flush(word);
  return keywords;
}

std::uint32_t score_path(std::string_view name, const std::vector<std::string>& keywords,
                         const fs::path& content_path) {
  const std::string lowered_name = text::to_lower_ascii(name);
  std::string head;
  const fs::path source = content_path.empty() ? fs::path(std::string(name)) : content_path;
  // A FIFO or device under a knowledge name is refused rather than waited on.
  const files::RegularFileRead read = files::read_regular_file(source, files::LinkPolicy::Follow);
  if (read.outcome == files::ReadOutcome::Read)
    head = text::to_lower_ascii(text::truncate_chars(text::decode_utf8_lossy(read.bytes), 500));
  std::uint32_t score = 0;
  for (const std::string& keyword : keywords) {
    if (lowered_name.find(keyword) != std::string::npos) score += 2;
    if (!head.empty() && head.find(keyword) != std::string::npos) score += 1;
  }
  return score;
}

}  // namespace tolvar::agent::learning
