#pragma once

// Which endpoints of the architecture document's API table the backend does
// not implement. Routes the backend really registers are matched by method
// and path; a project whose routes cannot be read at all (a frontend only, or
// a backend in a form the route reader does not know) falls back to finding
// each planned path's literal prefix in its source text, so a check that
// cannot read a project never fails it. Pure file reading; never fails.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract/backend_routes.hpp"
#include "contract/model.hpp"

namespace tolvar::agent::quality {

// One line per planned endpoint judged not implemented, in table order:
// "<method> <path> — <description>". Empty when nothing planned is missing,
// when `output/<slug>-architecture.md` holds no API table, or when nothing
// could be judged.
std::vector<std::string> planned_endpoint_status(const std::filesystem::path& root, std::string_view slug);

// Whether one of `routes` registers `endpoint`: the method matches (or the
// route takes any method) and the two paths, aligned at their ends, agree on
// every pair of literal pieces, with at least one such pair. Leading pieces
// of the longer path (a router's mount prefix) are ignored.
bool route_registered(const contract::ApiEndpoint& endpoint, std::span<const contract::BackendRoute> routes);

}  // namespace tolvar::agent::quality
