/*
 * Decides whether a path is hit by an exclusion pattern. Path and pattern first get forward
 * slashes; a bare name is then compared as a suffix, and anything else is split into segments. A
 * memoised recursion lines the segments up and hands ordinary pairs to a character-level star
 * matcher. The segments are views, so the normalised strings must outlive them.
 */
#include "governance/globs.hpp"

#include <algorithm>
#include <cstdint>

#include "governance/scan_util.hpp"

namespace tolvar::governance {
namespace {

std::u32string decode(std::string_view s) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < s.size()) out.push_back(detail::decode_at(s, pos));
  return out;
}

// '*' matches any run of characters inside one segment; everything else
// matches itself. Greedy with backtracking to the last star.
bool match_segment(std::string_view pattern_bytes, std::string_view text_bytes) {
  std::u32string p = decode(pattern_bytes);
  std::u32string t = decode(text_bytes);
  std::size_t pi = 0, ti = 0;
  std::size_t star = std::u32string::npos, resume = 0;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == U'*') {
      star = pi++;
      resume = ti;
    } else if (pi < p.size() && p[pi] == t[ti]) {
      ++pi;
      ++ti;
    } else if (star != std::u32string::npos) {
      // Let the last star take one more character and retry: `a*bc` against `abbc` first pairs b
      // with index 1, fails on c at index 2, then restarts b at index 2 and matches.
      pi = star + 1;
      ti = ++resume;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

// Empty segments are kept (`/a` gives an empty one and `a`), and even an empty string gives one
// segment, so the result is never empty.
std::vector<std::string_view> split_segments(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t slash = s.find('/', pos);
    if (slash == std::string_view::npos) {
      out.push_back(s.substr(pos));
      return out;
    }
    out.push_back(s.substr(pos, slash - pos));
    pos = slash + 1;
  }
}

std::string slashes(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace

bool match_glob_segments(const std::vector<std::string_view>& pattern, const std::vector<std::string_view>& path) {
  // memo[i][j]: 0 unknown, 1 match, 2 no match, for pattern[i..] against path[j..].
  // Memoising keeps several '**' segments polynomial instead of exponential.
  const std::size_t P = pattern.size(), S = path.size();
  std::vector<std::uint8_t> memo((P + 1) * (S + 1), 0);
  auto solve = [&](auto&& self, std::size_t i, std::size_t j) -> bool {
    // This reference survives the recursion because memo is never resized.
    std::uint8_t& slot = memo[i * (S + 1) + j];
    if (slot != 0) return slot == 1;
    bool result;
    if (i == P) {
      result = j == S;
    } else if (pattern[i] == "**") {
      if (i + 1 == P) {
        result = true;
      } else {
        result = false;
        for (std::size_t skip = j; skip <= S && !result; ++skip) result = self(self, i + 1, skip);
      }
    } else if (j == S) {
      result = false;
    } else {
      result = match_segment(pattern[i], path[j]) && self(self, i + 1, j + 1);
    }
    slot = result ? 1 : 2;
    return result;
  };
  return solve(solve, 0, 0);
}

bool is_path_excluded(std::string_view path, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return false;
  const std::string normalised = slashes(path);
  std::vector<std::string_view> path_segments;
  for (const auto& raw : patterns) {
    const std::string pattern = slashes(raw);
    if (pattern.find('/') == std::string::npos && pattern.find('*') == std::string::npos) {
      // A suffix need not start at a slash: `gen.ts` also excludes `src/autogen.ts`.
      if (std::string_view(normalised).ends_with(pattern)) return true;
      continue;
    }
    if (path_segments.empty()) path_segments = split_segments(normalised);
    if (match_glob_segments(split_segments(pattern), path_segments)) return true;
  }
  return false;
}

}  // namespace tolvar::governance
