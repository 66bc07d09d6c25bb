#include "app/entry.hpp"

#include <cstdio>
#include <string_view>

#include "core/error.hpp"
#include "core/version.hpp"

namespace tolvar::app {

int main_entry(int argc, char** argv) {
  try {
    if (argc >= 2) {
      std::string_view arg = argv[1];
      if (arg == "-V" || arg == "--version") {
        std::printf("tolvar %.*s\n", static_cast<int>(kVersion.size()), kVersion.data());
        return kExitSuccess;
      }
    }
    std::fprintf(stderr, "tolvar: the command line is not built yet; only --version works\n");
    return kExitUsage;
  } catch (...) {
    const Error error = to_error(std::current_exception());
    std::fprintf(stderr, "Error: %s\n", format_error_report(error).c_str());
    return kExitError;
  }
}

}  // namespace tolvar::app
