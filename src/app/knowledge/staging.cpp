#include "app/knowledge/staging.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/helpers.hpp"
#include "core/atomic_write.hpp"
#include "core/error.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/version.hpp"

namespace tolvar::app::knowledge {

namespace fs = std::filesystem;

namespace {

bool marker_matches(const fs::path& staged_dir, const std::string& stamp) {
  std::ifstream in(staged_dir / std::string(kMarkerName), std::ios::binary);
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string content = buffer.str();
  if (!text::is_valid_utf8(content)) return false;
  return text::trim(content) == stamp;
}

// Holds an exclusive lock on a file beside the staged directory, so that two
// starts after an upgrade never remove each other's files. Without the lock
// (it cannot be opened) staging still runs.
class StagingLock {
 public:
  explicit StagingLock(const fs::path& lock_file) {
    fd_ = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~StagingLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  StagingLock(const StagingLock&) = delete;
  StagingLock& operator=(const StagingLock&) = delete;

 private:
  int fd_ = -1;
};

[[noreturn]] void fail(std::string_view what, const fs::path& path, const std::error_code& ec) {
  throw Error(fmt::format("{} {}: {}", what, path.string(), ec.message()));
}

void restage(const BundleDir& tree, const fs::path& staged_dir, const std::string& stamp) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(staged_dir, ec);
  if (fs::is_directory(status) || fs::is_symlink(status)) {
    // Drops files an older corpus had and this one lacks (a link is removed, not followed).
    fs::remove_all(staged_dir, ec);
    if (ec) fail("could not remove", staged_dir, ec);
  } else if (fs::exists(status)) {
    // Something the user put there: never deleted.
    fail("could not replace", staged_dir, std::make_error_code(std::errc::not_a_directory));
  }
  fs::create_directories(staged_dir, ec);
  if (ec) fail("could not create", staged_dir, ec);
  if (std::error_code extract_ec = extract_bundle_dir(tree, staged_dir))
    fail("could not write into", staged_dir, extract_ec);
  // The marker goes last: an interruption before this point leaves none, and the next start restages.
  write_atomic(staged_dir / std::string(kMarkerName), stamp);
}

}  // namespace

std::string version_stamp(std::uint64_t file_count) {
  return fmt::format("tolvar={} files={}", kVersion, file_count);
}

bool stage_tree(const BundleDir& tree, const fs::path& staged_dir, const std::string& stamp) {
  if (!marker_matches(staged_dir, stamp)) {
    std::error_code ec;
    fs::create_directories(staged_dir.parent_path(), ec);
    StagingLock lock(staged_dir.parent_path() / (staged_dir.filename().string() + ".lock"));
    if (!marker_matches(staged_dir, stamp)) {  // another start may have staged it meanwhile
      try {
        restage(tree, staged_dir, stamp);
        log::debug(kLogTarget, "knowledge bundle: staged corpus to " + staged_dir.string());
      } catch (...) {
        const Error error = to_error(std::current_exception());
        log::warn(kLogTarget, "knowledge bundle: staging failed (" + error.message() + "); knowledge recall disabled");
        if (fs::is_directory(fs::symlink_status(staged_dir, ec))) fs::remove_all(staged_dir, ec);
        return false;
      }
    }
  }
  std::error_code ec;
  return fs::is_directory(staged_dir, ec);
}

void ensure_staged() {
  // Whatever folder the corpus is read from, a copy of the carried files
  // unchanged takes the index built with the program instead of building.
  tolvar::knowledge::offer_prebuilt_corpus_index(embedded_corpus_index());
  const auto home = paths::home_dir();
  if (!home) {
    log::debug(kLogTarget, "knowledge bundle: no home dir; skipping corpus staging");
    return;
  }
  const BundleDir& tree = embedded_knowledge_tree();
  const fs::path staged_dir = *home / ".tolvar" / "knowledge";
  if (!stage_tree(tree, staged_dir, version_stamp(bundle_file_count(tree)))) return;
  if (std::getenv("TOLVAR_KNOWLEDGE_DIR") != nullptr) return;  // the user's value stays, even an empty one
  if (std::error_code ec = set_knowledge_dir_env(staged_dir)) {
    log::warn(kLogTarget, "knowledge bundle: could not set TOLVAR_KNOWLEDGE_DIR (" + ec.message() + ")");
  }
}

}  // namespace tolvar::app::knowledge
