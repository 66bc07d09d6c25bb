#pragma once

// How a project's web frontend is started for local viewing: the command,
// from which directory, what the server is called and where it answers.
// Looks only at files; starts nothing.

#include <filesystem>
#include <optional>
#include <string>

namespace tolvar::agent::adopt {

struct DevServer {
  std::string start_command;  // may begin with "cd <dir> && "
  std::string label;          // "Vite dev server", "Next.js dev server", …
  std::string url;            // plain HTTP on the loopback host

  bool operator==(const DevServer&) const = default;
};

// The server started in `dir` itself, by the first rule that holds.
std::optional<DevServer> detect_dev_server(const std::filesystem::path& dir);

// The server for the project at `root`: the root's own, unless the layout
// says the frontend lives in one of the known frontend directories.
std::optional<DevServer> detect_frontend_dir(const std::filesystem::path& root);

}  // namespace tolvar::agent::adopt
