/*
 * Derives the API contract of a run and writes it as JSON and YAML. The endpoint table of the
 * architecture document comes first, and the routes found in the backend code are used only when
 * that table gives nothing. write_built_contract works from a single derived spec, so both files
 * describe the same endpoints.
 */
#include "agent/phases/built_contract.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "agent/adopt/adopted_contract.hpp"
#include "agent/quality/slug.hpp"
#include "contract/backend_routes.hpp"
#include "contract/openapi.hpp"
#include "core/regular_file.hpp"
#include "platform/files_below.hpp"

namespace tolvar::agent::phases {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kContractDir = ".tolvar/contracts";

}  // namespace

contract::ApiSpec built_contract(const state::RunContext& run) {
  const std::string slug = quality::resolve_slug(run);
  const std::optional<std::string> architecture =
      files::read_regular_text(run.project_root / "output" / (slug + "-architecture.md"));
  if (architecture) {
    contract::ApiSpec table = contract::extract_endpoints_from_table(*architecture, fmt::format("{} API", slug));
    // A document writes parameters as the frameworks do ("/notes/:id"); the
    // contract, and every probe made from it, takes the OpenAPI form.
    for (contract::ApiEndpoint& endpoint : table.endpoints)
      if (auto path = contract::openapi_path(endpoint.path)) endpoint.path = std::move(*path);
    // A document without endpoints is treated like a missing one, and the route scan below
    // decides.
    if (!table.endpoints.empty()) return table;
  }
  return adopt::adopted_contract(contract::extract_backend_routes(run.project_root));
}

std::optional<fs::path> write_built_contract(const state::RunContext& run) {
  const contract::ApiSpec spec = built_contract(run);
  // Returns before touching the disk, so contract files from an earlier run stay as they are.
  if (spec.endpoints.empty()) return std::nullopt;
  const fs::path dir(kContractDir);
  // The file helpers return something that tests true on failure, hence the return inside each if.
  if (platform::create_dirs_below(run.project_root, dir)) return std::nullopt;
  if (platform::replace_file_below(run.project_root, dir / "openapi.json", contract::render_openapi_json(spec)))
    return std::nullopt;
  // The JSON is already replaced at this point, so an empty result does not mean that nothing was
  // written.
  if (platform::replace_file_below(run.project_root, dir / "openapi.yaml", contract::render_openapi_yaml(spec)))
    return std::nullopt;
  return run.project_root / dir / "openapi.json";
}

}  // namespace tolvar::agent::phases
