#include "agent/adopt/dev_server.hpp"

#include <array>
#include <string_view>

#include <sys/stat.h>

#include "agent/adopt/detect.hpp"
#include "agent/adopt/package_json.hpp"

namespace tolvar::agent::adopt {
namespace fs = std::filesystem;

namespace {

// Top-level directories that may hold a frontend of their own. The first
// five are the layouts of widely used open-source admin-panel templates.
constexpr std::array<std::string_view, 9> kFrontendDirNames = {
    "jeecgboot-vue3", "jeecg-boot", "jeecguniapp", "pigx-visual", "pigx-ai-ui", "frontend", "web", "ui", "app"};

// Where those layouts keep the frontend's package.json, in the order tried.
constexpr std::array<std::string_view, 9> kFrontendCandidates = {
    "jeecgboot-vue3", "jeecg-boot/jeecgboot-vue3", "jeecguniapp", "pigx-ai-ui", "pigx-visual/pigx-xxl-job-admin",
    "frontend",       "web",                       "ui",          "app"};

bool is_directory_at(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

DevServer server(std::string command, std::string label, std::string url) {
  return DevServer{std::move(command), std::move(label), std::move(url)};
}

std::string vite_command(const fs::path& dir) {
  const std::string pm = detect_package_manager(dir).name;
  if (pm == "pnpm") return "pnpm dev";
  if (pm == "yarn") return "yarn dev";
  return "npm run dev";
}

// A root with a server of its own is still looked past when it is a
// combined layout: a backend script or a static frontend beside a frontend
// directory.
bool frontend_lives_elsewhere(const fs::path& root) {
  bool has_frontend_dir = false;
  for (std::string_view name : kFrontendDirNames) has_frontend_dir = has_frontend_dir || is_directory_at(root / name);
  if (!has_frontend_dir) return false;
  return is_file(root / "src/backend/server.mjs") || is_file(root / "src/frontend/index.html");
}

}  // namespace

std::optional<DevServer> detect_dev_server(const fs::path& dir) {
  if (const std::optional<PackageJson> package = read_package_json(dir)) {
    if (package->has_dependency("vite")) return server(vite_command(dir), "Vite dev server", "http://localhost:5173");
    if (package->has_dependency("next")) return server("npm run dev", "Next.js dev server", "http://localhost:3000");
    if (package->has_dependency_prefix("@astrojs"))
      return server("npm run dev", "Astro dev server", "http://localhost:4321");
    if (package->has_dependency("react-scripts"))
      return server("npm start", "Create React App dev server", "http://localhost:3000");
    if (package->has_script("dev")) return server("npm run dev", "Node dev server", "http://localhost:3000");
  }
  if (is_file(dir / "index.html") || is_file(dir / "public/index.html"))
    // Bound to loopback: a preview of someone's project is never served to the network.
    return server("python3 -m http.server 8000 --bind 127.0.0.1", "Static file server", "http://localhost:8000");
  return std::nullopt;
}

std::optional<DevServer> detect_frontend_dir(const fs::path& root) {
  std::optional<DevServer> root_server = detect_dev_server(root);
  if (root_server && !frontend_lives_elsewhere(root)) return root_server;
  for (std::string_view candidate : kFrontendCandidates) {
    const fs::path dir = root / candidate;
    if (!is_file(dir / "package.json")) continue;
    if (std::optional<DevServer> found = detect_dev_server(dir)) {
      found->start_command = "cd " + std::string(candidate) + " && " + found->start_command;
      return found;
    }
  }
  return root_server;
}

}  // namespace tolvar::agent::adopt
