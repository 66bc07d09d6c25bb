/*
 * Turns a tar image held in memory into a directory tree and writes such a tree to disk.
 * tree_from_tar walks the archive block by block, takes each regular file's path from a pax record
 * or the header, and hangs it under directories made on demand, then sorts the result once. File
 * contents stay views into the archive, so nothing is copied until extract_bundle_dir writes them
 * out.
 */
#include "app/knowledge/bundle.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "core/error.hpp"

namespace tolvar::app::knowledge {

namespace {

constexpr std::size_t kBlock = 512;

// Reads a NUL- or space-padded octal number: "00000001750" gives 1000. Padding before the first
// non-zero digit is skipped and padding after it ends the number, so a blank field yields 0.
std::uint64_t parse_octal(std::string_view field) {
  std::uint64_t value = 0;
  for (char c : field) {
    if (c == '\0' || c == ' ') {
      if (value != 0) break;
      continue;
    }
    if (c < '0' || c > '7') throw Error("knowledge archive: bad size field");
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// A field that fills its whole width has no NUL, so the full width is then the value.
std::string_view c_field(std::string_view block, std::size_t offset, std::size_t length) {
  std::string_view field = block.substr(offset, length);
  const std::size_t nul = field.find('\0');
  return nul == std::string_view::npos ? field : field.substr(0, nul);
}

// The "path" record of a pax extended header, if any ("<len> path=<value>\n").
std::string pax_path(std::string_view records) {
  std::string path;
  while (!records.empty()) {
    const std::size_t space = records.find(' ');
    if (space == std::string_view::npos) break;
    std::size_t length = 0;
    for (char c : records.substr(0, space)) {
      if (c < '0' || c > '9') return path;
      length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    // The length counts its own digits, the space and the newline. In "15 path=a/b.md\n" the space
    // is at 2, so the record is 15 - 2 - 2 = 11 characters. Lengths too short for that subtraction
    // would wrap around and are stopped here.
    if (length <= space + 1 || length > records.size()) break;
    std::string_view record = records.substr(space + 1, length - space - 2);  // drop the final "\n"
    // A later path record replaces an earlier one.
    if (record.starts_with("path=")) path = std::string(record.substr(5));
    records.remove_prefix(length);
  }
  return path;
}

// The view points into the entry's own path, so it lasts only while that entry stays unmoved and
// unchanged.
std::string_view name_of(const std::variant<BundleFile, BundleDir>& entry) {
  const std::string& path = std::holds_alternative<BundleFile>(entry) ? std::get<BundleFile>(entry).path
                                                                       : std::get<BundleDir>(entry).path;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

// Finds or creates the directory. The reference points into `parent.entries` and is invalidated
// once that vector grows.
BundleDir& child_dir(BundleDir& parent, std::string_view name) {
  for (auto& entry : parent.entries) {
    if (auto* dir = std::get_if<BundleDir>(&entry); dir != nullptr && name_of(entry) == name) return *dir;
  }
  BundleDir dir;
  dir.path = parent.path.empty() ? std::string(name) : parent.path + "/" + std::string(name);
  parent.entries.emplace_back(std::move(dir));
  return std::get<BundleDir>(parent.entries.back());
}

// "./docs/a.md" becomes "docs/a.md" and lands in the entries of `docs`, created if needed.
// Descending before appending keeps `dir` valid, since only the vector inside the current
// directory grows.
void insert_file(BundleDir& root, std::string path, std::string_view contents) {
  while (path.starts_with("./")) path.erase(0, 2);
  if (path.empty() || path.back() == '/') return;
  BundleDir* dir = &root;
  std::size_t start = 0;
  for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
    // An empty component, from a leading or doubled slash, makes no directory.
    if (slash > start) dir = &child_dir(*dir, std::string_view(path).substr(start, slash - start));
    start = slash + 1;
  }
  dir->entries.emplace_back(BundleFile{.path = std::move(path), .contents = contents});
}

void sort_tree(BundleDir& dir) {
  std::sort(dir.entries.begin(), dir.entries.end(),
            [](const auto& a, const auto& b) { return name_of(a) < name_of(b); });
  for (auto& entry : dir.entries) {
    if (auto* sub = std::get_if<BundleDir>(&entry)) sort_tree(*sub);
  }
}

bool skipped_name(std::string_view name) { return name.empty() || name.front() == '.'; }

std::error_code write_file(const std::filesystem::path& target, std::string_view contents) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return {errno, std::generic_category()};
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    if (n < 0) {
      // A signal before any byte was written is no failure; a short write simply continues from
      // `written`.
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      const std::error_code ec(errno, std::generic_category());
      ::close(fd);
      return ec;
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace

BundleDir tree_from_tar(std::string_view archive) {
  BundleDir root;
  std::string next_path;  // from a pax header, for the entry that follows
  std::size_t pos = 0;
  while (pos + kBlock <= archive.size()) {
    const std::string_view header = archive.substr(pos, kBlock);
    if (header.find_first_not_of('\0') == std::string_view::npos) break;  // end-of-archive blocks
    const std::uint64_t size = parse_octal(header.substr(124, 12));
    const char type = header[156];
    pos += kBlock;
    // The loop condition guarantees `pos` is within the archive, so the subtraction cannot wrap.
    // Comparing this way also avoids overflow from adding a huge `size` to `pos`.
    if (size > archive.size() - pos) throw Error("knowledge archive: entry runs past the end");
    const std::string_view body = archive.substr(pos, size);
    // Bodies are padded to whole blocks: 1000 bytes advance `pos` by 1024.
    pos += (size + kBlock - 1) / kBlock * kBlock;

    if (type == 'x') {
      next_path = pax_path(body);
      continue;
    }
    // A global header leaves `next_path` alone, so a path read just before it still reaches the
    // following entry.
    if (type == 'g') continue;
    std::string path = std::move(next_path);
    // Cleared so that one entry's long path is not applied to the next.
    next_path.clear();
    if (path.empty()) {
      const std::string_view prefix = c_field(header, 345, 155);
      const std::string_view name = c_field(header, 0, 100);
      // Paths too long for the 100-byte name field are split, with the leading directories in the
      // prefix.
      path = prefix.empty() ? std::string(name) : std::string(prefix) + "/" + std::string(name);
    }
    if (type == '0' || type == '\0') insert_file(root, std::move(path), body);
    // Directories are implied by their files; other kinds never appear in the corpus.
  }
  sort_tree(root);
  return root;
}

// Dot-named files count here although extract_bundle_dir skips them, so the total describes the
// tree, not what lands on disk.
std::uint64_t bundle_file_count(const BundleDir& dir) {
  std::uint64_t count = 0;
  for (const auto& entry : dir.entries) {
    if (const auto* sub = std::get_if<BundleDir>(&entry)) {
      count += bundle_file_count(*sub);
    } else {
      ++count;
    }
  }
  return count;
}

std::error_code extract_bundle_dir(const BundleDir& dir, const std::filesystem::path& target) {
  for (const auto& entry : dir.entries) {
    const auto* file = std::get_if<BundleFile>(&entry);
    if (file == nullptr || skipped_name(name_of(entry))) continue;
    // Only the last path component is used, because `target` already stands for `dir` itself.
    if (std::error_code ec = write_file(target / std::string(name_of(entry)), file->contents)) return ec;
  }
  for (const auto& entry : dir.entries) {
    const auto* sub = std::get_if<BundleDir>(&entry);
    if (sub == nullptr || skipped_name(name_of(entry))) continue;
    const std::filesystem::path child = target / std::string(name_of(entry));
    std::error_code ec;
    std::filesystem::create_directories(child, ec);
    if (ec) return ec;
    if (std::error_code sub_ec = extract_bundle_dir(*sub, child)) return sub_ec;
  }
  return {};
}

}  // namespace tolvar::app::knowledge
