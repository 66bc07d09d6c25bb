#include "contract/frontend_calls.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "contract/source_walk.hpp"
#include "contract/strip_comments.hpp"
#include "contract/text_search.hpp"
#include "core/error.hpp"
#include "core/regex.hpp"
#include "core/text.hpp"

namespace tolvar::contract {
namespace {

// The method option that fetch and axios calls may carry before their first
// ")". In those two patterns it follows the call as the optional lazy tail
// "(?:[^)]*?" OPTION ")?". Searched by that tail, every call left unclosed
// would rescan the text up to the next ")" (or the end), so a minified file
// full of them would take quadratic time; the tail is instead resolved by
// `MethodOptionFinder` below, which gives the same match in one pass.
constexpr std::string_view kMethodOption =
    R"re(method\s*:\s*['"`](?P<method>(?i:GET|POST|PUT|DELETE|PATCH|HEAD|OPTIONS))['"`])re";

enum class MethodRule : std::uint8_t {
  FromGroup,  // the method group's word; GET when absent or not a method
  Get,
  Post,
};

// One call pattern and how its matches become calls. Group numbers count the
// named groups of the pattern from the left; 0 means the pattern has none.
struct CallPattern {
  Regex regex;
  std::size_t lead_group = 0;
  std::size_t path_group = 0;
  std::size_t method_group = 0;  // a group of the method option when `method_option` is set
  MethodRule method_rule = MethodRule::Get;
  bool method_known = true;
  bool method_option = false;  // followed by the optional method-option tail
};

struct CallPatterns {
  Regex method_option{kMethodOption, "method-option regex well-formed"};
  std::array<CallPattern, 8> calls{{
      // fetch, then the method-option tail.
      {Regex(R"re((?P<lead>[A-Za-z0-9_$.]?)fetch\s*\(\s*['"`](?P<path>/[^'"`\#\s]+)['"`])re",
             "fetch regex well-formed"),
       1, 2, 1, MethodRule::FromGroup, true, true},
      {Regex(R"re(axios\s*\.\s*(?P<method>get|post|put|delete|patch|head|options)\s*\(\s*['"`](?P<path>/[^'"`\#\s]+)['"`])re",
             "axios regex well-formed"),
       0, 2, 1, MethodRule::FromGroup, true, false},
      {Regex(R"re((?:ky|http)\s*\.\s*(?P<method>get|post|put|delete|patch)\s*\(\s*['"`](?P<path>/[^'"`\#\s]+)['"`])re",
             "method-client regex well-formed"),
       0, 2, 1, MethodRule::FromGroup, true, false},
      {Regex(R"re((?P<lead>[A-Za-z0-9_$.]?)(?:useSWR|useSWRInfinite|useQuery|useFetch)\s*\(\s*['"`](?P<path>/[^'"`\#\s]+)['"`])re",
             "swr/query regex well-formed"),
       1, 2, 0, MethodRule::Get, true, false},
      {Regex(R"re(useMutation\s*\(\s*['"`](?P<path>/[^'"`\#\s]+)['"`])re", "use-mutation regex well-formed"), 0, 1,
       0, MethodRule::Post, true, false},
      // axios-direct, then the method-option tail.
      {Regex(R"re(axios\s*\(\s*['"`](?P<path>/[^'"`\#\s]+)['"`])re", "axios-direct regex well-formed"), 0, 1, 1,
       MethodRule::FromGroup, true, true},
      {Regex(R"re((?P<lead>[A-Za-z0-9_$.]?)(?:api|httpClient|client|service)\s*\.\s*(?P<method>get|post|put|delete|patch)\s*\(\s*['"`](?P<path>/[^'"`\#\s]+)['"`])re",
             "wrapped-client regex well-formed"),
       1, 3, 2, MethodRule::FromGroup, true, false},
      {Regex(R"re((?P<lead>[A-Za-z0-9_$.]?)(?:request|fetcher)\s*\(\s*['"`](?P<path>/[^'"`\#\s]+)['"`])re",
             "bare-request regex well-formed"),
       1, 2, 0, MethodRule::Get, false, false},
  }};
};

// Compiled together on first use and shared read-only.
const CallPatterns& call_patterns() {
  static const CallPatterns patterns;
  return patterns;
}

// For a call that ends at `from`, the method option that the lazy tail
// "(?:[^)]*?" OPTION ")?" would take: the leftmost option match that starts
// before the first ")" at or after `from`. An option match holds no ")", so
// this is exactly that tail's match. Calls come in increasing order of
// `from`, so both the next ")" and the next option match are found once and
// reused until the calls pass them: one pass over the text for all calls.
class MethodOptionFinder {
 public:
  MethodOptionFinder(const Regex& option, std::string_view text)
      : option_regex_(option), text_(text), scratch_(option) {}

  std::optional<Regex::Match> after(std::size_t from) {
    if (!paren_known_ || (next_paren_ != npos && next_paren_ < from)) {
      next_paren_ = text_.find(')', from);
      paren_known_ = true;
    }
    // With no option at or after an earlier point there is none after this one either.
    if (!option_known_ || (next_option_ && next_option_->start < from)) {
      next_option_ = option_regex_.find(text_, from, scratch_);
      option_known_ = true;
    }
    const std::size_t limit = next_paren_ == npos ? text_.size() : next_paren_;
    if (next_option_ && next_option_->start < limit) return next_option_;
    return std::nullopt;
  }

 private:
  const Regex& option_regex_;
  std::string_view text_;
  Regex::Scratch scratch_;
  std::size_t next_paren_ = npos;
  bool paren_known_ = false;
  std::optional<Regex::Match> next_option_;
  bool option_known_ = false;
};

HttpMethod method_of(const CallPattern& pattern, std::string_view word) {
  switch (pattern.method_rule) {
    case MethodRule::FromGroup:
      return parse_http_method(word).value_or(HttpMethod::Get);
    case MethodRule::Get:
      return HttpMethod::Get;
    case MethodRule::Post:
      return HttpMethod::Post;
  }
  return HttpMethod::Get;
}

// Runs one pattern over the stripped text of a file, left to right without
// overlap. A search that runs into the match limits ends this pattern's
// matches for the file: what was found stays (fail-open).
void scan_calls(const CallPattern& pattern, const Regex& method_option, std::string_view text, std::string_view file,
                FrontendCallList& list) {
  try {
    Regex::Scratch scratch(pattern.regex);
    std::optional<MethodOptionFinder> options;
    if (pattern.method_option) options.emplace(method_option, text);
    std::size_t from = 0;
    while (from <= text.size()) {
      const auto m = pattern.regex.find(text, from, scratch);
      if (!m) return;
      std::size_t end = m->end;
      std::string_view method_word;
      if (options) {
        if (const auto option = options->after(m->end)) {
          method_word = option->group(text, pattern.method_group);
          end = option->end;
        }
      } else if (pattern.method_group != 0) {
        method_word = m->group(text, pattern.method_group);
      }
      // Every pattern consumes at least its call name, so `end` moves on.
      from = end > m->start ? end : m->start + 1;
      // A name glued to what stands before it (prefetch, obj.fetch, this.api.get) is no call.
      if (pattern.lead_group != 0 && !m->group(text, pattern.lead_group).empty()) continue;
      const std::string_view path = m->group(text, pattern.path_group);
      if (path.empty()) continue;
      push_frontend_call(file, list, method_of(pattern, method_word), pattern.method_known, path);
    }
  } catch (const Error&) {
  }
}

std::string call_key(HttpMethod method, std::string_view path) {
  std::string key(1, static_cast<char>('0' + static_cast<int>(method)));
  key += path;
  return key;
}

// The bodies of a page's inline <script> elements, one after the other: the
// page's prose is no code and could read as an open quote.
std::string inline_scripts(std::string_view page) {
  std::string scripts;
  const std::string lower = text::to_lower_ascii(page);
  std::size_t at = 0;
  while ((at = lower.find("<script", at)) != std::string::npos) {
    const std::size_t open_end = lower.find('>', at);
    if (open_end == std::string::npos) break;
    const std::size_t close = lower.find("</script", open_end);
    const std::size_t end = close == std::string::npos ? page.size() : close;
    scripts.append(page.substr(open_end + 1, end - open_end - 1));
    scripts += '\n';
    if (close == std::string::npos) break;
    at = close + 8;
  }
  return scripts;
}

}  // namespace

bool FrontendCallList::add(FrontendCall call) {
  std::string key = call_key(call.method, call.path);
  key.insert(key.begin() + 1, call.method_known ? 'k' : 'u');
  if (!keys_.insert(std::move(key)).second) return false;
  calls_.push_back(std::move(call));
  return true;
}

std::vector<FrontendCall> extract_frontend_calls(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  collect_frontend_files(root, files, 0);
  std::vector<FrontendCall> calls;
  std::unordered_set<std::string> seen;
  for (const std::filesystem::path& file : files) {
    const auto text = read_source_file(file);
    if (!text) continue;
    const std::string name = file.filename().native();
    const bool page = name.ends_with(".html");
    for (FrontendCall& call :
         extract_calls_from_source(relative_source_path(file, root), page ? inline_scripts(*text) : *text)) {
      if (seen.insert(call_key(call.method, call.path)).second) calls.push_back(std::move(call));
    }
  }
  return calls;
}

std::vector<FrontendCall> extract_calls_from_source(std::string_view file, std::string_view text) {
  const std::string stripped = strip_comments(text, SourceKind::Script);
  const CallPatterns& patterns = call_patterns();
  FrontendCallList list;
  for (const CallPattern& pattern : patterns.calls) scan_calls(pattern, patterns.method_option, stripped, file, list);
  return std::move(list).take();
}

void push_frontend_call(std::string_view file, FrontendCallList& list, HttpMethod method, bool method_known,
                        std::string_view raw_path) {
  const std::string_view cut = raw_path.substr(0, raw_path.find_first_of("?#"));
  std::string path;
  if (cut.find("${") == npos) {
    path = cut;
  } else {
    // Pieces between "/"s, empty ones kept so the leading "/" survives.
    std::size_t start = 0;
    while (true) {
      const std::size_t slash = cut.find('/', start);
      path += rewrite_template_segment(cut.substr(start, slash == npos ? npos : slash - start));
      if (slash == npos) break;
      path += '/';
      start = slash + 1;
    }
  }
  list.add(FrontendCall{std::string(file), std::move(path), method_known, method});
}

std::string rewrite_template_segment(std::string_view piece) {
  std::size_t open = piece.find("${");
  if (open == npos) return std::string(piece);
  if (open == 0 && piece.ends_with('}') && piece.find("${", 2) == npos) return ":param";
  std::string out;
  std::size_t pos = 0;
  while (open != npos) {
    out += piece.substr(pos, open - pos);
    out += ":param";
    const std::size_t close = piece.find('}', open + 2);
    if (close == npos) return out;
    pos = close + 1;
    open = piece.find("${", pos);
  }
  out += piece.substr(pos);
  return out;
}

}  // namespace tolvar::contract
