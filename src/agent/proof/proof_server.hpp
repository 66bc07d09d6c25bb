#pragma once

// Which server a runtime proof starts, and which routes it asks. A project
// with a dev server of its own (a `dev` script, a frontend toolchain) is
// proven on that. A project whose only server would be a static file server
// but that has a server entry of its own (the entry its container starts) is
// proven on its own server, on a free port: a static file server never
// verifies an API. The routes are the stored contract's, else the ones the
// backend's source registers.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/adopt/dev_server.hpp"
#include "agent/proof/route_probe.hpp"

namespace tolvar::agent::proof {

// The label of the project's own server entry.
inline constexpr std::string_view kProjectServerLabel = "Project server";
// The label of a Node project's generic `dev` script.
inline constexpr std::string_view kNodeDevServerLabel = "Node dev server";
// The label of the static file server a plain page is served with.
inline constexpr std::string_view kStaticServerLabel = "Static file server";

// The project's own server, as its container would start it, bound to the
// loopback host; none when no entry is found (or the stack's entry is a
// build product, as for Go and Rust).
std::optional<adopt::DevServer> detect_project_server(const std::filesystem::path& root);

// A command as program and arguments.
struct ProjectCommandWords {
  std::string program;
  std::vector<std::string> args;
};

// What builds the app before it is started as it ships: the package
// manager's `run build` for a Node project with both a build and a start
// script; none otherwise.
std::optional<ProjectCommandWords> ship_build_command(const std::filesystem::path& root);

// The server the proof starts: the project's own start when it declares one
// (a `start` script) and its dev server is no frontend toolchain; else the
// detected dev server unless that is a static file server and the project
// has a server entry of its own.
std::optional<adopt::DevServer> detect_proof_server(const std::filesystem::path& root);

// The operations the proof probes: the stored contract's when there is one,
// else the architecture document's API table, else the routes the backend's
// source registers (any-method ones as GET).
// Empty when neither names a route.
std::vector<ContractOperation> proof_operations(const std::filesystem::path& root);

}  // namespace tolvar::agent::proof
