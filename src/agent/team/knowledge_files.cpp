/*
 * Finds the directory of knowledge files, lists the Markdown names below it and scores a name
 * against the words of a requirement. The lowercase keywords of extract_keywords are what
 * score_path searches for, so both sides must fold case alike. No state is kept between calls, and
 * a directory that cannot be opened is passed over.
 */
#include "agent/team/knowledge_files.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/env.hpp"
#include "core/text.hpp"

namespace tolvar::agent::team {
namespace fs = std::filesystem;
namespace {

// The walk starts at depth 0, so five levels of directories are read. The cap also ends a walk
// through directory links that form a cycle.
constexpr std::size_t kMaxDepth = 4;
// Tested on entering a directory, not per file: one directory with 300 Markdown files still yields
// 300 names, and only then are further directories skipped.
constexpr std::size_t kEnterLimit = 200;

constexpr std::array<std::string_view, 15> kStopWords{"the",   "and",   "for",    "with",   "that",
                                                      "from",  "this",  "have",   "into",   "make",
                                                      "want",  "build", "needs",  "create", "system"};
constexpr std::string_view kSupport = "support";

bool has_entries(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  return !ec && it != fs::directory_iterator();
}

bool is_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_markdown_name(const fs::path& path) {
  const std::string name = path.filename().string();
  // The last dot decides and case counts: "api.v2.md" passes, "api.MD" does not.
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;  // ".md" alone is a hidden name, not an extension
  return name.substr(dot + 1) == "md";
}

std::string name_text(const fs::path& path) {
  std::string text = text::decode_utf8_lossy(path.native());
  // Cuts through the first "/knowledge/", so "/p/knowledge/api/rest.md" becomes "api/rest.md"; a
  // path without that marker stays whole.
  const auto marker = text.find("/knowledge/");
  if (marker != std::string::npos) text = text.substr(marker + std::string_view("/knowledge/").size());
  return text;
}

}  // namespace

// An empty local directory does not win over the configured or the user's one, yet the local path
// is the final answer even if nothing exists there.
fs::path knowledge_root(const fs::path& project_root) {
  const fs::path local = project_root / "knowledge";
  if (has_entries(local)) return local;
  if (auto configured = env::get("TOLVAR_KNOWLEDGE_DIR"); configured && !configured->empty() && is_dir(*configured))
    return fs::path(*configured);
  for (const char* var : {"HOME", "USERPROFILE"}) {
    auto home = env::get(var);
    if (!home || home->empty()) continue;
    const fs::path user = fs::path(*home) / ".tolvar" / "knowledge";
    if (is_dir(user)) return user;
    // The first home variable with a value decides; USERPROFILE counts only when HOME is unset or
    // empty.
    break;
  }
  return local;
}

void collect_knowledge_files(const fs::path& dir, std::vector<std::string>& out, std::size_t depth) {
  if (depth > kMaxDepth || out.size() >= kEnterLimit) return;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::path path = it->path();
    std::error_code type_ec;
    if (it->is_directory(type_ec)) {
      collect_knowledge_files(path, out, depth + 1);
    } else if (is_markdown_name(path)) {
      out.push_back(name_text(path));
    }
  }
}

// "Build the REST API v2" gives "rest" and "api": "build" and "the" are stop words and "v2" is
// under three characters. Bytes outside ASCII letters and digits end a word.
std::vector<std::string> extract_keywords(std::string_view requirement) {
  std::vector<std::string> keywords;
  auto flush = [&](std::string& word) {
    if (word.size() >= 3 && std::find(kStopWords.begin(), kStopWords.end(), word) == kStopWords.end() &&
        word != kSupport && std::find(keywords.begin(), keywords.end(), word) == keywords.end())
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
  // A requirement that ends in a letter or digit still holds its last word here.
  flush(word);
  return keywords;
}

std::uint32_t score_path(std::string_view name, const std::vector<std::string>& keywords,
                         const fs::path& content_path) {
  const std::string lowered_name = text::to_lower_ascii(name);
  std::string head;
  const fs::path source = content_path.empty() ? fs::path(std::string(name)) : content_path;
  // A file that cannot be opened leaves the head empty, so only the name can score.
  if (std::ifstream in{source, std::ios::binary}) {
    std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    head = text::to_lower_ascii(text::truncate_chars(text::decode_utf8_lossy(content), 500));
  }
  std::uint32_t score = 0;
  for (const std::string& keyword : keywords) {
    // Matches are substrings, so "api" also hits "rapid". With "rest" and "api", the name
    // "api/rest.md" earns 4, and a head that mentions only "api" makes it 5.
    if (lowered_name.find(keyword) != std::string::npos) score += 2;
    if (!head.empty() && head.find(keyword) != std::string::npos) score += 1;
  }
  return score;
}

}  // namespace tolvar::agent::team
