#pragma once

// Routes a server without a routing library serves: the plain comparisons a
// node:http handler makes (`url.pathname === '/api/items' && req.method ===
// 'GET'`, `req.url === '/'`, a `switch` on the path, a `startsWith('/x/')`
// prefix for a parameter route, a regular expression anchored at "/" whose
// groups are parameters: `/^\/api\/notes\/(\d+)$/.test(url)`), and the path tests of a Python standard
// library handler inside its `do_GET`/`do_POST`/… methods (a comparison, a
// `startswith` prefix, a pattern matched through `re` or compiled once under
// a name and matched there), or inside a method of the handler that those
// call (`self._dispatch()`), for each one that calls it. Read from the code
// only: a comparison inside a string or comment counts for nothing.

#include <string>
#include <string_view>
#include <vector>

#include "contract/backend_routes.hpp"

namespace tolvar::contract {

struct PlainRoute {
  RouteMethod method;  // absent: any method (none was compared beside the path)
  std::string path;    // a prefix route ends in "/:id"
  bool operator==(const PlainRoute&) const = default;
};

// `code` is a file's text with its comments stripped; `in_literal` marks its
// string literals byte by byte (shorter than the text: the rest is code).
std::vector<PlainRoute> node_http_routes(std::string_view code, const std::vector<bool>& in_literal);
std::vector<PlainRoute> python_handler_routes(std::string_view code, const std::vector<bool>& in_literal);

}  // namespace tolvar::contract
