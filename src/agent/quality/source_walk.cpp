#include "agent/quality/source_walk.hpp"

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "core/text.hpp"

namespace tolvar::agent::quality {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 9> kSkippedDirs{"out",    "dist",     "build",        "target",     "vendor",
                                                       "output", "coverage", "node_modules", "__pycache__"};

constexpr std::array<std::string_view, 32> kSourceExtensions{
    "tsx", "jsx", "ts", "js",  "mjs",   "cjs",  "vue", "svelte", "astro", "py",  "rs",
    "go",  "java", "rb", "php", "cs",   "kt",   "ex",  "exs",    "dart",  "swift", "scala",
    "c",   "cc",  "cpp", "h",  "hpp",   "css",  "scss", "sass",  "less",  "html"};

bool in(std::string_view word, const auto& table) {
  for (std::string_view entry : table)
    if (entry == word) return true;
  return false;
}

std::string strip_block(std::string text, std::string_view open, std::string_view close) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t at = text.find(open, pos);
    if (at == std::string::npos) {
      out.append(text, pos, std::string::npos);
      return out;
    }
    out.append(text, pos, at - pos);
    const std::size_t end = text.find(close, at + open.size());
    if (end == std::string::npos) return out;
    pos = end + close.size();
  }
}

bool has_real_line(const fs::path& file, std::string_view ext) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream buf;
  buf << in.rdbuf();
  std::string text = strip_block(strip_block(buf.str(), "/*", "*/"), "<!--", "-->");
  const bool hash_comments = ext == "py" || ext == "rb" || ext == "ex" || ext == "exs";
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string_view t = text::trim(line);
    if (t.empty() || t.starts_with("//")) continue;
    if (hash_comments && t.starts_with('#')) continue;
    return true;
  }
  return false;
}

}  // namespace

void walk_real_source_files(const fs::path& dir, std::vector<fs::path>& out, std::size_t depth) {
  if (depth > 16 || out.size() > 600) return;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::directory_entry& entry = *it;
    std::error_code sec;
    if (entry.is_symlink(sec)) continue;
    const std::string name = entry.path().filename().native();
    if (entry.is_directory(sec)) {
      if (name.starts_with('.') || in(name, kSkippedDirs)) continue;
      walk_real_source_files(entry.path(), out, depth + 1);
      continue;
    }
    if (!entry.is_regular_file(sec)) continue;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    const std::string ext = text::to_lower_ascii(std::string_view(name).substr(dot + 1));
    if (!in(ext, kSourceExtensions)) continue;
    if (has_real_line(entry.path(), ext)) out.push_back(entry.path());
  }
}

}  // namespace tolvar::agent::quality
