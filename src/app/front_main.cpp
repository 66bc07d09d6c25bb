// The `tolvar` executable of a release build: a small, fully static front
// for the calls that must cost about a bare process start. `hook` runs
// before and after every tool call of the base, so it (and `--version`) is
// answered here, with no dynamic loader, no shared library and only the
// code those paths use mapped in. Every other command replaces this process
// with the full program, `tolvar-core` beside this file (same process id,
// arguments and environment), whose start-up cost then no longer matters.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "app/commands/hook.hpp"
#include "core/console.hpp"
#include "core/error.hpp"
#include "core/version.hpp"

namespace {

constexpr std::string_view kCoreName = "tolvar-core";

// Only the plain forms are answered here; anything the full parser would
// read differently (help, a flag, a missing or extra word) goes to it.
bool is_version_call(int argc, char** argv) {
  return argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0);
}
bool is_hook_call(int argc, char** argv) {
  return argc == 3 && std::strcmp(argv[1], "hook") == 0 && argv[2][0] != '\0' && argv[2][0] != '-';
}

// The full program's path: beside this executable's real file.
std::string core_path() {
  std::string self(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= self.size()) return std::string(kCoreName);
  self.resize(static_cast<std::size_t>(length));
  const std::size_t slash = self.rfind('/');
  return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + std::string(kCoreName);
}

}  // namespace

// Nothing on this executable's paths loads a shared library, and a static
// executable could not load one safely (it would need the exact C library it
// was linked with). The only calls come from ICU's plugin loader, which
// these paths never start: the link sends them (`--wrap`) to a loader that
// always refuses.
extern "C" {
void* __wrap_dlopen(const char*, int) { return nullptr; }
void* __wrap_dlsym(void*, const char*) { return nullptr; }
int __wrap_dlclose(void*) { return 0; }
}

int main(int argc, char** argv) {
  if (is_version_call(argc, argv)) {
    const std::string line = "tolvar " + std::string(tolvar::kVersion) + "\n";
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (is_hook_call(argc, argv)) {
    // No log sink is installed: nothing the front links writes a log line
    // (tests/cli/startup_deps.sh checks it), and opening one would cost
    // every call of the base a terminal query for nothing.
    try {
      // The decision travels on standard output; the status is 0 for allow and deny alike.
      (void)tolvar::app::commands::run_hook(tolvar::app::commands::HookOptions{.check = argv[2]},
                                            tolvar::console_out, tolvar::console_err);
      return 0;
    } catch (...) {
      const tolvar::Error error = tolvar::to_error(std::current_exception());
      std::fprintf(stderr, "Error: %s\n", tolvar::format_error_report(error).c_str());
      return 1;
    }
  }
  const std::string core = core_path();
  ::execv(core.c_str(), argv);
  std::fprintf(stderr, "Error: cannot start the program's main part %s: %s\n", core.c_str(), std::strerror(errno));
  return 1;
}
