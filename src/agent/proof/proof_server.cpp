#include "agent/proof/proof_server.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "agent/adopt/detect.hpp"
#include "agent/adopt/package_json.hpp"
#include "agent/quality/ops_project.hpp"
#include "contract/backend_routes.hpp"
#include "contract/model.hpp"
#include "core/regular_file.hpp"
#include "platform/program_lookup.hpp"

namespace tolvar::agent::proof {
namespace fs = std::filesystem;

namespace {

// The container's command as a local one: on the loopback host, and with
// the interpreter this machine has.
std::string local_command(std::vector<std::string> words) {
  if (!words.empty() && words.front() == "python" && !platform::find_on_path("python") &&
      platform::find_on_path("python3"))
    words.front() = "python3";
  std::string command;
  for (std::string& word : words) {
    if (word == "0.0.0.0") word = "127.0.0.1";
    else if (word.starts_with("0.0.0.0:")) word = "127.0.0.1:" + word.substr(8);
    if (!command.empty()) command += ' ';
    command += word;
  }
  return command;
}

}  // namespace

std::optional<ProjectCommandWords> ship_build_command(const fs::path& root) {
  const std::optional<adopt::PackageJson> package = adopt::read_package_json(root);
  if (!package || !package->has_script("build") || !package->has_script("start")) return std::nullopt;
  return ProjectCommandWords{adopt::detect_package_manager(root).name, {"run", "build"}};
}

std::optional<adopt::DevServer> detect_project_server(const fs::path& root) {
  const quality::OpsProject project = quality::describe_ops_project(root, "");
  switch (project.stack) {
    case quality::ScaffoldStack::Node:
    case quality::ScaffoldStack::Python:
    case quality::ScaffoldStack::Other:
      break;
    case quality::ScaffoldStack::Go:
    case quality::ScaffoldStack::Rust:
      // Their container starts a build product, not something to run here.
      return std::nullopt;
  }
  if (project.start.empty()) return std::nullopt;
  return adopt::DevServer{local_command(project.start), std::string(kProjectServerLabel),
                          "http://localhost:" + std::to_string(project.port)};
}

std::optional<adopt::DevServer> detect_proof_server(const fs::path& root) {
  std::optional<adopt::DevServer> dev = adopt::detect_frontend_dir(root);
  // The app as it ships: a project that says how it is started is started
  // that way, not through its watcher; a frontend toolchain keeps its own.
  const std::optional<adopt::PackageJson> package = adopt::read_package_json(root);
  const bool generic_dev = !dev || dev->label == kStaticServerLabel || dev->label == kNodeDevServerLabel;
  if (package && package->has_script("start") && generic_dev)
    if (std::optional<adopt::DevServer> own = detect_project_server(root)) return own;
  if (dev && dev->label != kStaticServerLabel) return dev;
  if (std::optional<adopt::DevServer> own = detect_project_server(root)) return own;
  return dev;
}

namespace {

// The API table of the architecture document under `output/`, when there is
// exactly one such document.
std::vector<ContractOperation> architecture_operations(const fs::path& root) {
  std::optional<fs::path> document;
  std::error_code ec;
  for (fs::directory_iterator it(root / "output", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.ends_with("-architecture.md")) continue;
    if (document) return {};
    document = it->path();
  }
  if (!document) return {};
  const std::optional<std::string> text = files::read_regular_text(*document);
  if (!text) return {};
  std::vector<ContractOperation> operations;
  for (const contract::ApiEndpoint& endpoint : contract::extract_endpoints_from_table(*text, "").endpoints) {
    const std::optional<std::string> path = contract::openapi_path(endpoint.path);
    if (!path) continue;
    json::Value request = nullptr;
    if (!endpoint.request.empty()) request = endpoint.request;
    operations.push_back({std::string(contract::upper_name(endpoint.method)), *path, std::move(request)});
  }
  std::stable_sort(operations.begin(), operations.end(),
                   [](const ContractOperation& a, const ContractOperation& b) { return a.path < b.path; });
  return operations;
}

}  // namespace

std::vector<ContractOperation> proof_operations(const fs::path& root) {
  std::vector<ContractOperation> operations = contract_operations(root);
  if (!operations.empty()) return operations;
  // No contract on disk: the routes the architecture declares.
  operations = architecture_operations(root);
  if (!operations.empty()) return operations;
  std::vector<std::pair<std::string, std::string>> seen;
  for (const contract::BackendRoute& route : contract::extract_backend_routes(root)) {
    const std::optional<std::string> path = contract::openapi_path(route.path);
    if (!path) continue;
    std::string method = route.method ? std::string(contract::upper_name(*route.method)) : "GET";
    std::pair<std::string, std::string> key{*path, method};
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    operations.push_back({std::move(method), *path});
  }
  // The order the stored contract gives: paths in byte order.
  std::stable_sort(operations.begin(), operations.end(),
                   [](const ContractOperation& a, const ContractOperation& b) { return a.path < b.path; });
  return operations;
}

}  // namespace tolvar::agent::proof
