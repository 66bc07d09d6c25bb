/*
 * Chooses where log lines go and installs that sink once: a file under the home directory when one
 * is planned and opens, otherwise standard error.
 */
#include "app/logging.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "core/env.hpp"
#include "core/log.hpp"

namespace tolvar::app {

namespace fs = std::filesystem;

namespace {

// An unset or unparsable TOLVAR_LOG falls back to the default filter instead of stopping the
// start.
log::Filter filter_from_env() {
  if (auto spec = env::get("TOLVAR_LOG")) {
    if (auto filter = log::Filter::parse(*spec)) return *filter;
  }
  return *log::Filter::parse(log::kDefaultFilter);
}

std::FILE* open_log_file(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return nullptr;
  // Append mode puts each write at the file's current end, so processes sharing the log don't
  // overwrite each other; 0600 keeps a newly created file private to its owner.
  const int fd = ::open((dir / "tolvar.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "a");
  // When fdopen fails, the descriptor still belongs to this function.
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace

bool log_colour(int fd) {
  // NO_COLOR holding any non-empty value, whatever its bytes, turns colour off.
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color != nullptr && *no_color != '\0') return false;
  // Escape sequences belong on a terminal only, never in a file or a pipe.
  return ::isatty(fd) == 1;
}

LogPlan plan_logging(bool protocol_stdout) {
  LogPlan plan;
  if (protocol_stdout) return plan;
  const char* home = std::getenv("HOME");
  if (home == nullptr) home = std::getenv("USERPROFILE");
  if (home == nullptr) return plan;
  plan.log_dir = fs::path(home) / ".tolvar" / "logs";
  return plan;
}

void setup_logging(bool protocol_stdout) {
  const LogPlan plan = plan_logging(protocol_stdout);
  log::Filter filter = filter_from_env();
  if (plan.log_dir) {
    if (std::FILE* file = open_log_file(*plan.log_dir)) {
      // The filter is moved only on this returning path, so the fallback below still has it
      // intact.
      log::install(std::move(filter), file, false, true);
      return;
    }
  }
  log::install(std::move(filter), stderr, log_colour(STDERR_FILENO), false);
}

}  // namespace tolvar::app
