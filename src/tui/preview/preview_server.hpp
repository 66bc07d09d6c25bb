#pragma once

// The project's dev server for a live preview: started as a child process in
// its own group once its port is known to be free, watched in the background
// until it accepts connections, and reported as transcript lines. The
// running server lives in a `PreviewSlot`; emptying the slot stops the
// server with everything it started.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/events/event_sink.hpp"
#include "host/base_floor.hpp"
#include "platform/clock.hpp"
#include "platform/process.hpp"
#include "tui/background/background_task.hpp"

namespace tolvar::tui {

// A running dev server and what holds it in check: the server's tree is
// ended first (members go in reverse), then the watch finishes (its own
// temporary folder goes, and off the kernel floor what it changed is put
// back).
struct PreviewRun {
  host::ProjectToolWatch watch;
  platform::Child child;
};

struct PreviewSlot {
  std::mutex mutex;
  std::optional<PreviewRun> server;
};

// Opens a URL in the user's browser; returns false when it could not.
using UrlOpener = std::function<bool(std::string_view url)>;

// How the dev server is started.
struct PreviewLaunchPlan {
  std::string program;
  std::vector<std::string> args;
  std::filesystem::path cwd;
  bool operator==(const PreviewLaunchPlan&) const = default;
};

struct PreviewOptions {
  std::string url;      // e.g. http://localhost:5173
  std::string command;  // e.g. "cd web && npm run dev", or any shell command line
  std::filesystem::path project_root;
  bool open_browser = false;
  std::chrono::steady_clock::duration ready_window = std::chrono::seconds(15);
  std::chrono::steady_clock::duration retry_every = std::chrono::milliseconds(200);
};

// "host:port" of an http:// or https:// URL (the host alone when it names no
// port); none for any other URL.
std::optional<std::string> dev_server_host_port(std::string_view url);

// "cd DIR && PROGRAM ARGS…" runs PROGRAM in DIR (relative to the project);
// anything else runs as one shell command line in the project root.
PreviewLaunchPlan preview_launch_plan(std::string_view command, const std::filesystem::path& project_root);

// True when a listener can be opened on the URL's address (nothing serves it).
bool preview_port_free(std::string_view url);

// Checks the port and starts the server (both on the calling thread), then
// returns the readiness watch, which reports one line when the server
// answers or the window passes. Every outcome is a host-output line on
// `events`; a port already taken or a failed start returns no task and
// leaves the slot as it was.
BackgroundTask start_preview_server(PreviewSlot& slot, const agent::events::EventSink& events,
                                    const PreviewOptions& options, UrlOpener opener,
                                    const platform::Clock& clock = platform::steady_clock());

// Ends the server in the slot, if any, with its whole process group; true
// when there was one.
bool stop_preview_server(PreviewSlot& slot);

}  // namespace tolvar::tui
