#include "contract/plain_routes.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "core/error.hpp"
#include "core/regex.hpp"

// Named apart: the contract sources are compiled together, and their own
// helpers share these names.
namespace tolvar::contract::plain_detail {
namespace {

// What the path is held in: `url.pathname`, `pathname`, `req.url`, `request.path` …
#define TOLVAR_JS_PATH_HOLDER \
  R"re((?:\b[A-Za-z_$][\w$]*\s*\.\s*pathname|\bpathname|\b(?:req|request)\s*\.\s*(?:url|path)))re"
#define TOLVAR_QUOTED_PATH R"re([\x27\x22\x60](?P<path>/[^\x27\x22\x60\s]*)[\x27\x22\x60])re"

struct NodePatterns {
  Regex compared{TOLVAR_JS_PATH_HOLDER R"re(\s*===?\s*)re" TOLVAR_QUOTED_PATH, "node path comparison regex well-formed"};
  Regex compared_back{TOLVAR_QUOTED_PATH R"re(\s*===?\s*)re" TOLVAR_JS_PATH_HOLDER,
                      "node reversed path comparison regex well-formed"};
  Regex prefix{TOLVAR_JS_PATH_HOLDER R"re(\s*\.\s*startsWith\s*\(\s*[\x27\x22\x60](?P<path>/[^\x27\x22\x60\s]*/)[\x27\x22\x60])re",
               "node path prefix regex well-formed"};
  Regex method{R"re(\b(?:req|request)\s*\.\s*method\s*===?\s*[\x27\x22\x60](?P<m>[A-Za-z]+)[\x27\x22\x60]|[\x27\x22\x60](?P<n>[A-Za-z]+)[\x27\x22\x60]\s*===?\s*\b(?:req|request)\s*\.\s*method)re",
               "node method comparison regex well-formed"};
  Regex path_switch{R"re(\bswitch\s*\(\s*)re" TOLVAR_JS_PATH_HOLDER R"re(\s*\)\s*\{)re", "node path switch regex well-formed"};
  Regex method_switch{R"re(\bswitch\s*\(\s*\b(?:req|request)\s*\.\s*method\s*\)\s*\{)re",
                      "node method switch regex well-formed"};
  Regex case_path{R"re(\bcase\s+)re" TOLVAR_QUOTED_PATH R"re(\s*:)re", "node case regex well-formed"};
  Regex case_method{R"re(\bcase\s+[\x27\x22\x60](?P<m>[A-Za-z]+)[\x27\x22\x60]\s*:)re", "node method case regex well-formed"};
  // A path tested by a regular expression anchored at "/": `/^\/api\/notes\/(\d+)$/.test(url)`,
  // `.exec(pathname)`, or `pathname.match(/^\/api\/notes$/)`.
  Regex tested{R"re(/\^(?P<a>\\/(?:[^/\\\n\[]|\\.|\[(?:[^\]\\\n]|\\.)*\])*)/[a-z]*\s*\.\s*(?:test|exec)\s*\(|\.\s*match\s*\(\s*/\^(?P<b>\\/(?:[^/\\\n\[]|\\.|\[(?:[^\]\\\n]|\\.)*\])*)/[a-z]*\s*\))re",
               "node path regex literal regex well-formed"};
};

// What a Python handler holds its path in: `self.path` (its query cut off
// by `.split("?")[0]` or not), an attribute `parsed.path` or
// `urlparse(self.path).path`, a name `path` or `*_path`, or a call whose name
// says it gives the path (`self._path()`, `clean_path(self.path)`). A name
// that merely ends in "path" (`filepath`) is no path holder.
#define TOLVAR_PY_PATH_HOLDER                                                                                      \
  R"re((?:(?:\bself\s*\.\s*)?\b(?:\w*_)?path(?:_\w+)?\s*\([^()\n]*\)|\bself\s*\.\s*path|\)\s*\.\s*path|)re" \
  R"re(\b[A-Za-z_]\w*\s*\.\s*path|\b(?:\w*_)?path)(?:\s*\.\s*split\s*\([^()]*\)\s*\[\s*0\s*\])?(?!\w))re"
#define TOLVAR_PY_QUOTED_PATH R"re([rbu]?[\x27\x22](?P<path>/[^\x27\x22\s]*)[\x27\x22])re"

struct PythonPatterns {
  Regex handler{R"re(\bdef\s+do_(?P<m>GET|POST|PUT|DELETE|PATCH|HEAD|OPTIONS)\s*\()re",
                "python handler method regex well-formed"};
  Regex function{R"re(\bdef\s+(?P<n>[A-Za-z_]\w*)\s*\()re", "python function regex well-formed"};
  Regex compared{TOLVAR_PY_PATH_HOLDER R"re(\s*[=!]=\s*)re" TOLVAR_PY_QUOTED_PATH,
                 "python path comparison regex well-formed"};
  Regex compared_back{TOLVAR_PY_QUOTED_PATH R"re(\s*[=!]=\s*)re" TOLVAR_PY_PATH_HOLDER,
                      "python reversed path comparison regex well-formed"};
  Regex prefix{TOLVAR_PY_PATH_HOLDER R"re(\s*\.\s*startswith\s*\(\s*[rbu]?[\x27\x22](?P<path>/[^\x27\x22\s]*/)[\x27\x22])re",
               "python path prefix regex well-formed"};
  // A path matched by a regular expression: `re.match(r"^/api/notes/(\d+)$", path)`, or a pattern
  // compiled once (`NOTE = re.compile(r"...")`) and matched in the handler (`NOTE.match(path)`).
  Regex re_call{R"re(\bre\s*\.\s*(?P<f>match|fullmatch|search)\s*\(\s*[rRbBuU]{0,2}[\x27\x22](?P<src>[^\x27\x22\n]*)[\x27\x22])re",
                "python re call regex well-formed"};
  Regex re_compiled{R"re(\b(?P<name>[A-Za-z_]\w*)\s*=\s*re\s*\.\s*compile\s*\(\s*[rRbBuU]{0,2}[\x27\x22](?P<src>[^\x27\x22\n]*)[\x27\x22])re",
                    "python compiled pattern regex well-formed"};
  Regex re_use{R"re(\b(?P<name>[A-Za-z_]\w*)\s*\.\s*(?P<f>match|fullmatch|search)\s*\()re",
               "python compiled pattern use regex well-formed"};
};

#undef TOLVAR_JS_PATH_HOLDER
#undef TOLVAR_QUOTED_PATH
#undef TOLVAR_PY_PATH_HOLDER
#undef TOLVAR_PY_QUOTED_PATH

const NodePatterns& node_patterns() {
  static const NodePatterns patterns;
  return patterns;
}

const PythonPatterns& python_patterns() {
  static const PythonPatterns patterns;
  return patterns;
}

// Each match of `re` in `code`, ended early (failing open) when the matcher hits its limits.
template <class Visit>
void each_match(const Regex& re, std::string_view code, Visit&& visit) {
  try {
    re.for_each(code, [&](const Regex::Match& m) {
      visit(m);
      return true;
    });
  } catch (const Error&) {
  }
}

bool is_code(const std::vector<bool>& in_literal, std::size_t at) { return at >= in_literal.size() || !in_literal[at]; }

std::string_view either_group(const Regex::Match& m, std::string_view code, std::size_t a, std::size_t b) {
  const std::string_view first = m.group(code, a);
  return first.empty() ? m.group(code, b) : first;
}

RouteMethod method_word(std::string_view word) {
  const std::optional<RouteMethod> parsed = parse_route_method(word);
  return parsed ? *parsed : RouteMethod{};
}

// The line around `at`.
std::pair<std::size_t, std::size_t> line_around(std::string_view code, std::size_t at) {
  const std::size_t begin = code.rfind('\n', at);
  const std::size_t end = code.find('\n', at);
  return {begin == std::string_view::npos ? 0 : begin + 1, end == std::string_view::npos ? code.size() : end};
}

// Just past the "}" closing the "{" that ends at `open_end` (literals skipped).
std::size_t block_end(std::string_view code, const std::vector<bool>& in_literal, std::size_t open_end) {
  int depth = 1;
  for (std::size_t at = open_end; at < code.size(); ++at) {
    if (!is_code(in_literal, at)) continue;
    if (code[at] == '{') ++depth;
    else if (code[at] == '}' && --depth == 0) return at + 1;
  }
  return code.size();
}

class Found {
 public:
  void add(RouteMethod method, std::string path) {
    PlainRoute route{method, std::move(path)};
    if (std::find(routes_.begin(), routes_.end(), route) == routes_.end()) routes_.push_back(std::move(route));
  }
  std::vector<PlainRoute> take() && { return std::move(routes_); }

 private:
  std::vector<PlainRoute> routes_;
};

// The methods compared on the line of `at`; none when the line compares none.
std::vector<RouteMethod> methods_on_line(std::string_view code, const std::vector<bool>& in_literal, std::size_t at) {
  const auto [begin, end] = line_around(code, at);
  const std::string_view line = code.substr(begin, end - begin);
  std::vector<RouteMethod> methods;
  each_match(node_patterns().method, line, [&](const Regex::Match& m) {
    // Inside a string both ends of the match are; in code at least one is not.
    if (!is_code(in_literal, begin + m.start) && !is_code(in_literal, begin + m.end - 1)) return;
    if (const RouteMethod method = method_word(either_group(m, line, 1, 2))) methods.push_back(method);
  });
  return methods;
}

// Past the ")" closing the group that opens at `open` in a regular
// expression's source; npos when it is not closed.
std::size_t group_end(std::string_view source, std::size_t open) {
  int depth = 0;
  for (std::size_t at = open; at < source.size(); ++at) {
    if (source[at] == '\\') ++at;
    else if (source[at] == '(') ++depth;
    else if (source[at] == ')' && --depth == 0) return at + 1;
  }
  return std::string_view::npos;
}

// The route a regular expression's source (after its "^") matches: escaped
// characters as themselves, each group a parameter, the end anchor and an
// optional trailing slash dropped. Anything else a pattern may say (a class,
// a wildcard, an alternative) makes it no plain path: none.
std::optional<std::string> regex_route_path(std::string_view source) {
  std::string path;
  for (std::size_t at = 0; at < source.size(); ++at) {
    const char c = source[at];
    if (c == '\\' && at + 1 < source.size()) {
      const char next = source[++at];
      if (next != '/' && next != '.' && next != '-' && next != '_') return std::nullopt;
      path += next;
    } else if (c == '(') {
      const std::size_t end = group_end(source, at);
      // An alternative names paths of its own, not a parameter.
      if (end == std::string_view::npos || !path.ends_with('/') ||
          source.substr(at, end - at).find('|') != std::string_view::npos)
        return std::nullopt;
      path += ":id";
      at = end - 1;
    } else if (c == '?' && path.ends_with('/') && path.size() > 1 &&
               source.substr(at + 1).find_first_not_of('$') == std::string_view::npos) {
      path.pop_back();
    } else if (c == '$' && at + 1 == source.size()) {
      break;
    } else if (std::string_view("[]{}()|*+?.^$\\").find(c) != std::string_view::npos) {
      return std::nullopt;
    } else {
      path += c;
    }
  }
  if (path.empty() || path.front() != '/') return std::nullopt;
  return path;
}

// The route a Python pattern matches through `re.<how>`: `match` and
// `fullmatch` are anchored at the start already, `search` only with a "^".
std::optional<std::string> python_regex_path(std::string_view how, std::string_view source) {
  if (source.starts_with('^')) source.remove_prefix(1);
  else if (how == "search") return std::nullopt;
  return regex_route_path(source);
}

void add_with_line_methods(Found& found, std::string_view code, const std::vector<bool>& in_literal, std::size_t at,
                           std::string path) {
  const std::vector<RouteMethod> methods = methods_on_line(code, in_literal, at);
  if (methods.empty()) found.add(std::nullopt, std::move(path));
  for (const RouteMethod& method : methods) found.add(method, path);
}

}  // namespace

std::vector<PlainRoute> node_routes(std::string_view code, const std::vector<bool>& in_literal) {
  const NodePatterns& p = node_patterns();
  Found found;
  // A comparison counts where the path's holder is code; the literal it is compared with is a string.
  each_match(p.compared, code, [&](const Regex::Match& m) {
    if (is_code(in_literal, m.start)) add_with_line_methods(found, code, in_literal, m.start, std::string(m.group(code, 1)));
  });
  each_match(p.compared_back, code, [&](const Regex::Match& m) {
    // Here the holder ends the match.
    if (is_code(in_literal, m.end - 1)) add_with_line_methods(found, code, in_literal, m.start, std::string(m.group(code, 1)));
  });
  each_match(p.prefix, code, [&](const Regex::Match& m) {
    if (is_code(in_literal, m.start))
      add_with_line_methods(found, code, in_literal, m.start, std::string(m.group(code, 1)) + ":id");
  });
  each_match(p.path_switch, code, [&](const Regex::Match& m) {
    if (!is_code(in_literal, m.start)) return;
    const std::size_t end = block_end(code, in_literal, m.end);
    const std::string_view body = code.substr(m.end, end - m.end);
    each_match(p.case_path, body, [&](const Regex::Match& c) {
      if (is_code(in_literal, m.end + c.start)) add_with_line_methods(found, code, in_literal, m.end + c.start, std::string(c.group(body, 1)));
    });
  });
  each_match(p.tested, code, [&](const Regex::Match& m) {
    if (!is_code(in_literal, m.start)) return;
    if (std::optional<std::string> path = regex_route_path(either_group(m, code, 1, 2)))
      add_with_line_methods(found, code, in_literal, m.start, std::move(*path));
  });
  return std::move(found).take();
}

std::vector<PlainRoute> python_routes(std::string_view code, const std::vector<bool>& in_literal) {
  const PythonPatterns& p = python_patterns();
  // Where each function begins, in order: a handler method (with its HTTP
  // method) or another function, which routes for the handlers that call it
  // (`self.<name>(`), as a dispatcher every do_* method hands over to does.
  struct Function {
    std::size_t start;
    std::string_view name;
    std::optional<RouteMethod> method;
  };
  std::vector<Function> functions;
  each_match(p.function, code, [&](const Regex::Match& m) {
    if (!is_code(in_literal, m.start)) return;
    Function function{m.start, m.group(code, 1), std::nullopt};
    if (std::optional<Regex::Match> handler = p.handler.find(code.substr(m.start, m.end - m.start));
        handler && handler->start == 0)
      function.method = method_word(handler->group(code.substr(m.start), 1));
    functions.push_back(function);
  });
  if (std::none_of(functions.begin(), functions.end(), [](const Function& f) { return f.method.has_value(); }))
    return {};
  // The body of function `i`: up to the next function (nesting is not told apart).
  const auto body_of = [&](std::size_t i) {
    const std::size_t end = i + 1 < functions.size() ? functions[i + 1].start : code.size();
    return code.substr(functions[i].start, end - functions[i].start);
  };
  const auto methods_at = [&](std::size_t at) {
    std::vector<RouteMethod> methods;
    std::size_t enclosing = functions.size();
    for (std::size_t i = 0; i < functions.size() && functions[i].start < at; ++i) enclosing = i;
    if (enclosing == functions.size()) return methods;
    if (functions[enclosing].method) return std::vector<RouteMethod>{*functions[enclosing].method};
    const std::string call = "self." + std::string(functions[enclosing].name) + "(";
    for (std::size_t i = 0; i < functions.size(); ++i)
      if (functions[i].method && body_of(i).find(call) != std::string_view::npos) methods.push_back(*functions[i].method);
    return methods;
  };
  Found found;
  // Outside a handler method, and any function one calls, a path test routes nothing.
  const auto record_at = [&](std::size_t at, const std::string& path) {
    for (const RouteMethod& method : methods_at(at)) found.add(method, path);
  };
  const auto record = [&](const Regex::Match& m, const std::string& path) {
    if (is_code(in_literal, m.start)) record_at(m.start, path);
  };
  each_match(p.compared, code, [&](const Regex::Match& m) { record(m, std::string(m.group(code, 1))); });
  // Reversed, the holder ends the match: it is what must be code.
  each_match(p.compared_back, code, [&](const Regex::Match& m) {
    if (is_code(in_literal, m.end - 1)) record_at(m.start, std::string(m.group(code, 1)));
  });
  each_match(p.prefix, code, [&](const Regex::Match& m) { record(m, std::string(m.group(code, 1)) + ":id"); });
  each_match(p.re_call, code, [&](const Regex::Match& m) {
    if (std::optional<std::string> path = python_regex_path(m.group(code, 1), m.group(code, 2)))
      record(m, *path);
  });
  // The patterns compiled under a name, anywhere in the file; each counts where a handler matches with it.
  std::vector<std::pair<std::string, std::string>> compiled;
  each_match(p.re_compiled, code, [&](const Regex::Match& m) {
    if (is_code(in_literal, m.start)) compiled.emplace_back(m.group(code, 1), m.group(code, 2));
  });
  if (!compiled.empty()) {
    each_match(p.re_use, code, [&](const Regex::Match& m) {
      const std::string_view name = m.group(code, 1);
      for (const auto& [known, source] : compiled)
        if (known == name)
          if (std::optional<std::string> path = python_regex_path(m.group(code, 2), source)) record(m, *path);
    });
  }
  return std::move(found).take();
}

}  // namespace tolvar::contract::plain_detail

namespace tolvar::contract {

std::vector<PlainRoute> node_http_routes(std::string_view code, const std::vector<bool>& in_literal) {
  return plain_detail::node_routes(code, in_literal);
}

std::vector<PlainRoute> python_handler_routes(std::string_view code, const std::vector<bool>& in_literal) {
  return plain_detail::python_routes(code, in_literal);
}

}  // namespace tolvar::contract
