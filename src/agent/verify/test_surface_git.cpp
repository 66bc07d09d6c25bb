#include "agent/verify/test_surface_git.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "agent/phases/git.hpp"
#include "core/foreign_code_dirs.hpp"
#include "core/text.hpp"
#include "host/project_git.hpp"
#include "platform/child_io.hpp"
#include "platform/process.hpp"

namespace tolvar::agent::verify {

namespace fs = std::filesystem;

namespace {

constexpr auto kGitObjectsTimeout = std::chrono::seconds(60);
// The blobs read for one surface, all together; the rest of a huge tree is
// left out as the walk leaves out what lies past its caps.
constexpr std::uint64_t kMaxBlobBytes = 64ULL * 1024 * 1024;
constexpr std::size_t kMaxCandidateFiles = 4 * kMaxSurfaceFiles;

struct TreeBlob {
  std::string path;  // relative to the root, "/"-separated
  std::string oid;
  std::uint64_t size = 0;
};

// The regular files of `git ls-tree -r -z -l <commit>`: "<mode> <type>
// <oid> <size>\t<path>" records, each ended by NUL. Links and submodules
// are left out, as the walk does not follow links.
std::optional<std::vector<TreeBlob>> list_tree(const fs::path& root, std::string_view commit) {
  const auto out = phases::run_git(root, {"ls-tree", "-r", "-z", "-l", std::string(commit)});
  if (!out) return std::nullopt;
  std::vector<TreeBlob> blobs;
  std::string_view rest = *out;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view record = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::size_t tab = record.find('\t');
    if (tab == std::string_view::npos) continue;
    const std::string_view head = record.substr(0, tab);
    std::vector<std::string_view> fields;
    for (std::size_t pos = 0; pos < head.size();) {
      const std::size_t blank = head.find(' ', pos);
      const std::string_view field = head.substr(pos, blank == std::string_view::npos ? blank : blank - pos);
      if (!field.empty()) fields.push_back(field);
      if (blank == std::string_view::npos) break;
      pos = blank + 1;
    }
    if (fields.size() != 4 || fields[1] != "blob" || (fields[0] != "100644" && fields[0] != "100755")) continue;
    std::uint64_t size = 0;
    const auto [ptr, ec] = std::from_chars(fields[3].data(), fields[3].data() + fields[3].size(), size);
    if (ec != std::errc() || ptr != fields[3].data() + fields[3].size()) continue;
    blobs.push_back(TreeBlob{std::string(record.substr(tab + 1)), std::string(fields[2]), size});
  }
  return blobs;
}

// The directories that hold a virtual environment's marker file.
std::set<std::string, std::less<>> venv_dirs(const std::vector<TreeBlob>& blobs) {
  std::set<std::string, std::less<>> dirs;
  for (const TreeBlob& blob : blobs) {
    const std::size_t slash = blob.path.rfind('/');
    if (slash != std::string::npos && std::string_view(blob.path).substr(slash + 1) == "pyvenv.cfg")
      dirs.insert(blob.path.substr(0, slash));
  }
  return dirs;
}

// Whether the walk would reach the file: every directory on its way entered,
// none deeper than the walk reads.
bool walk_reaches(std::string_view path, const std::set<std::string, std::less<>>& venvs) {
  std::size_t depth = 0;
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    const std::string_view dir = path.substr(0, slash);
    const std::string_view name = dir.substr(dir.rfind('/') == std::string_view::npos ? 0 : dir.rfind('/') + 1);
    if (++depth > kMaxSurfaceDirDepth) return false;
    if (!name.empty() && text::is_valid_utf8(name) &&
        (name.starts_with('.') || name == "output" || files::is_foreign_code_dir_name(name)))
      return false;
    if (venvs.contains(dir)) return false;
  }
  return true;
}

// The contents of the blobs, in request order, from one `git cat-file
// --batch`; none when git cannot run or answers in another form.
std::optional<std::vector<std::string>> read_blobs(const fs::path& root, const std::vector<const TreeBlob*>& wanted) {
  std::vector<std::string> contents;
  if (wanted.empty()) return contents;
  std::string requests;
  for (const TreeBlob* blob : wanted) requests += blob->oid + "\n";
  std::string out;
  try {
    platform::SpawnOptions options = host::project_git({"cat-file", "--batch"}, root);
    options.stdin_mode = platform::Stdio::Pipe;
    platform::Child child = platform::Child::spawn(options);
    platform::ChildIoOptions io_options;
    io_options.stdin_bytes = std::move(requests);
    io_options.feed_stdin = true;
    platform::ChildIo io(child, std::move(io_options));
    const auto deadline = platform::Deadline::after(kGitObjectsTimeout);
    while (true) {
      const auto wake = io.read_stdout(out, deadline);
      if (wake == platform::ChildIo::Wake::Data) continue;
      if (wake == platform::ChildIo::Wake::End) break;
      return std::nullopt;  // the child is killed on drop
    }
    if (io.wait_exit(deadline) != platform::ChildIo::Wake::Exited || child.exit_code().value_or(-1) != 0)
      return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Each answer: "<oid> blob <size>\n", the bytes, "\n".
  std::string_view rest = out;
  for (const TreeBlob* blob : wanted) {
    const std::size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    const std::string_view header = rest.substr(0, nl);
    const std::string expected = blob->oid + " blob " + std::to_string(blob->size);
    if (header != expected || rest.size() < nl + 1 + blob->size + 1) return std::nullopt;
    contents.emplace_back(rest.substr(nl + 1, blob->size));
    rest.remove_prefix(nl + 1 + blob->size + 1);
  }
  return contents;
}

}  // namespace

std::optional<TestSurface> test_surface_at_commit(const fs::path& root, std::string_view commit) {
  const auto blobs = list_tree(root, commit);
  if (!blobs) return std::nullopt;
  const auto venvs = venv_dirs(*blobs);

  std::vector<const TreeBlob*> wanted;
  std::vector<FileNames> names;
  const TreeBlob* manifest = nullptr;
  std::uint64_t total = 0;
  for (const TreeBlob& blob : *blobs) {
    if (blob.path == "package.json" && blob.size <= kMaxManifestBytes) manifest = &blob;
    if (wanted.size() >= kMaxCandidateFiles || blob.size > kMaxManifestBytes || !walk_reaches(blob.path, venvs))
      continue;
    FileNames file = file_names(root, root / blob.path);
    if (!may_be_surface_file(file)) continue;
    total += blob.size;
    if (total > kMaxBlobBytes) break;
    wanted.push_back(&blob);
    names.push_back(std::move(file));
  }
  if (manifest != nullptr) wanted.push_back(manifest);
  const auto contents = read_blobs(root, wanted);
  if (!contents) return std::nullopt;

  TestSurface surface;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (surface.test_files.size() + surface.harness_configs.size() > kMaxSurfaceFiles) break;
    const std::string& bytes = (*contents)[i];
    const std::string_view head = std::string_view(bytes).substr(0, kMaxTestTextBytes);
    record_surface_file(surface, std::move(names[i]), text::decode_utf8_lossy(head));
  }
  if (manifest != nullptr) surface.test_script = package_test_script(contents->back());
  return surface;
}

}  // namespace tolvar::agent::verify
