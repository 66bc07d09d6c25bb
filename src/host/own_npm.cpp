/*
 * Builds a throwaway project for one npm run and points the caller's spawn options at it. The
 * constructor makes the folder, fills it and edits the options in place. The object must outlive
 * the npm process, since its destructor deletes the folder npm works in.
 */
#include "host/own_npm.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include "core/error.hpp"
#include "core/regular_file.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

// What npm reads of the project for an audit: the manifest and the lock.
constexpr const char* kNpmInputs[] = {"package.json", "package-lock.json", "npm-shrinkwrap.json"};

fs::path make_own_folder() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  std::string pattern = ((ec ? fs::path("/tmp") : base) / "tolvar-npm-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so `pattern` then holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw Error(std::string("cannot make a folder for npm: ") + std::strerror(errno));
  return pattern;
}

}  // namespace

OwnNpmRun::OwnNpmRun(const fs::path& root, platform::SpawnOptions& options) : folder_(make_own_folder()) {
  const fs::path project = folder_ / "project";
  std::error_code ec;
  fs::create_directory(project, ec);
  if (ec) throw Error("cannot make a folder for npm: " + ec.message());
  // Copies of regular files only: a link the base made could name any file.
  for (const char* name : kNpmInputs) {
    const files::RegularFileRead read = files::read_regular_file(root / name, files::LinkPolicy::Refuse);
    // An absent input is skipped, not an error.
    if (read.outcome != files::ReadOutcome::Read) continue;
    std::ofstream(project / name, std::ios::binary) << read.bytes;
  }
  struct stat info {};
  // lstat does not follow links, so even a dangling `.npmrc` link counts.
  project_npmrc_ = ::lstat((root / ".npmrc").c_str(), &info) == 0;
  // Appended after the caller's own: "audit --json" becomes "audit --json --prefix
  // <folder_>/project".
  options.args.push_back("--prefix");
  options.args.push_back(project.string());
  options.cwd = project;
  options.env.emplace_back("npm_config_cache", (folder_ / "cache").string());
  options.env.emplace_back("npm_config_logs_dir", (folder_ / "logs").string());
  options.env.emplace_back("npm_config_update_notifier", "false");
  options.env.emplace_back("npm_config_fund", "false");
  watch_ = put_on_project_floor(options, root);
}

OwnNpmRun::~OwnNpmRun() {
  (void)watch_.finish();
  // With an error code, a failed removal is ignored instead of throwing from the destructor.
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

}  // namespace tolvar::host
