// The main of every test executable. Its tests run with a temporary root of
// their own (TMPDIR, with HOME inside it) that has a repository just above it, fenced off the way
// a user fences one off from git (GIT_CEILING_DIRECTORIES). When the tests
// are done, the repository above must be exactly as it was and the root must
// hold no `.git` of its own: a test, or the program under test, that climbs
// out of its root to find a repository (a home kept as a dotfiles repository
// is the common case) or makes one it was not given fails the executable.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void put_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Every entry under `folder` by its relative name: a file's bytes, a link's
// target, a folder's marker.
std::map<std::string, std::string> entries(const fs::path& folder) {
  std::map<std::string, std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = path.lexically_relative(folder).string();
    if (it->is_symlink(ec)) found[name] = "link -> " + fs::read_symlink(path, ec).string();
    else if (it->is_directory(ec)) found[name] = "folder";
    else found[name] = file_text(path);
  }
  return found;
}

class FencedRoot {
 public:
  FencedRoot() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "above-XXXXXX").string();
    if (ec || ::mkdtemp(pattern.data()) == nullptr) return;  // the tests run unfenced, and say so below
    above_ = fs::canonical(pattern, ec);
    // What git takes for a repository: HEAD, objects and refs.
    fs::create_directories(above_ / ".git" / "objects", ec);
    fs::create_directories(above_ / ".git" / "refs" / "heads", ec);
    put_file(above_ / ".git" / "HEAD", "ref: refs/heads/main\n");
    put_file(above_ / ".git" / "config", "[core]\n\trepositoryformatversion = 0\n\tbare = false\n");
    fs::create_directory(root(), ec);
    // Others may pass through, as through the usual temporary folder: a test
    // that runs a service as its own user (a database) needs to.
    fs::permissions(above_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec, ec);
    fs::permissions(root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec, ec);
    before_ = entries(above_ / ".git");
    ::setenv("TMPDIR", root().c_str(), 1);
    ::setenv("GIT_CEILING_DIRECTORIES", root().c_str(), 1);
    // A home of the tests' own: what the program keeps under HOME (its
    // audit key, its records of placeholders) never lands in the real one.
    // A test that needs another home sets its own.
    const fs::path home = root() / "home";
    fs::create_directory(home, ec);
    ::setenv("HOME", home.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) ::unsetenv(name);
  }
  ~FencedRoot() {
    std::error_code ec;
    if (!above_.empty()) fs::remove_all(above_, ec);
  }
  FencedRoot(const FencedRoot&) = delete;
  FencedRoot& operator=(const FencedRoot&) = delete;

  // Whether nothing reached past the root; what did is named on `out`.
  bool held(std::ostream& out) const {
    if (above_.empty()) {
      out << "[fence] no temporary root could be made; the tests ran without one\n";
      return false;
    }
    bool held = true;
    const std::map<std::string, std::string> after = entries(above_ / ".git");
    for (const auto& [name, what] : after) {
      const auto was = before_.find(name);
      if (was == before_.end())
        out << "[fence] written into the repository above the tests' root: .git/" << name << "\n";
      else if (was->second != what)
        out << "[fence] changed in the repository above the tests' root: .git/" << name << "\n";
      else
        continue;
      held = false;
    }
    for (const auto& [name, what] : before_)
      if (!after.contains(name)) {
        out << "[fence] removed from the repository above the tests' root: .git/" << name << "\n";
        held = false;
      }
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(above_, ec)) {
      const std::string name = entry.path().filename().string();
      if (name == ".git" || name == "t") continue;
      out << "[fence] written above the tests' root: " << name << "\n";
      held = false;
    }
    if (fs::exists(fs::symlink_status(root() / ".git", ec))) {
      out << "[fence] a .git was made in the tests' root itself, where no test put one\n";
      held = false;
    }
    return held;
  }

 private:
  fs::path root() const { return above_ / "t"; }

  fs::path above_;
  std::map<std::string, std::string> before_;
};

}  // namespace

// The sanitizer's defaults for every test executable (ASAN_OPTIONS still
// adds to them). The runtime of GCC 13 and older takes a dynamic TLS block
// that happens to start 16 bytes into a page for the header of a glibc
// older than 2.25 and reads a bogus range from the words before it; the leak
// check's tracer then crashes at exit ("Tracer caught signal 11") with no
// thread left running. The libraries loaded at run time (libcurl and what it
// loads) are the only dynamic TLS here: their blocks go unscanned instead.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const FencedRoot fence;
  int code = RUN_ALL_TESTS();
  if (!fence.held(std::cerr)) code = 1;
  return code;
}
