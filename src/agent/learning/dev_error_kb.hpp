#pragma once

// The dev-error knowledge base: turns raw error output of a project's builds,
// tests, package managers and tools into a diagnosis. Sixteen known error
// families are tried in a fixed cascade (the first that matches wins); what
// none of them knows falls back to a general diagnosis keyed by the words of
// its headline. Each diagnosis carries a short Chinese title, root cause and
// remedy, keywords, and a key that `normalize_signature` turns into the
// signature under which recurrences of the same error are counted.
//
// Everything here is a pure function of its input; matching is plain
// substring search over the ASCII-lower-cased text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::agent::learning {

struct ErrorDiagnosis {
  std::string category;  // "dependency", "runtime", …, "general" for the fallback
  std::string key;       // category "/" id ["/" detail]; the fallback's is "general/error/<words>"
  std::string title;
  std::string cause;
  std::string remedy;
  std::vector<std::string> keywords;  // at most 14, lower-case, at least 3 bytes, distinct
  bool known = false;                 // one of the sixteen families matched

  bool operator==(const ErrorDiagnosis&) const = default;
};

// Whether a line (or short block) of command output reports an error worth
// recording: a strong marker always does; a weak one unless a clean marker
// ("0 missing", "up to date", …) cancels it.
bool is_error_line(std::string_view text);

// Whether lower-cased text carries a success marker that cancels a weak error word.
bool has_clean_marker(std::string_view lowered);

// The diagnosis of an error text; empty text gives the general fallback.
ErrorDiagnosis classify_dev_error(std::string_view text);

// The recurrence signature of a diagnosis key: the detail's numeric segments,
// trailing version suffixes and leading generic path words dropped
// ("dependency/module-not-found/src-components-header" →
// "dependency/module-not-found/header"). A signature maps to itself.
std::string normalize_signature(std::string_view key);

// ASCII letters lowered and digits kept; every other run of characters one
// "-", none leading or trailing; at most 60 characters.
std::string error_slug(std::string_view text);

// The base title, or the base, ": " and the trimmed detail cut to 80 characters.
std::string title_with_detail(std::string_view base, std::string_view detail);

// The category, id, extra and the ASCII letter-and-digit runs of the
// headline, each lowered, at least 3 bytes and once, at most 14.
std::vector<std::string> diagnosis_keywords(std::string_view headline, std::string_view category,
                                            std::string_view id, std::string_view extra);

// The missing test or lint tool family, when the text names such a tool and
// says it is missing.
std::optional<ErrorDiagnosis> detect_missing_test_tool(std::string_view lowered, std::string_view headline);

}  // namespace tolvar::agent::learning
