#include "knowledge/file_digest_cache.hpp"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <map>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/atomic_write.hpp"
#include "knowledge/file_stamp.hpp"
#include "platform/sha256.hpp"

namespace tolvar::knowledge {
namespace {

namespace fs = std::filesystem;

struct RememberedDigest {
  FileStamp stamp;
  std::string digest;
};

template <typename Number>
bool parse_table_number(std::string_view text, Number& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool is_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// One line per file: device, inode, size, time, digest and the path, tab
// separated; the path is last so that it may hold anything but a line feed.
std::map<std::string, RememberedDigest> read_digest_table(const fs::path& table) {
  std::map<std::string, RememberedDigest> rows;
  std::ifstream in(table, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string_view> fields;
    std::string_view rest = line;
    for (int i = 0; i < 5; ++i) {
      const std::size_t tab = rest.find('\t');
      if (tab == std::string_view::npos) break;
      fields.push_back(rest.substr(0, tab));
      rest.remove_prefix(tab + 1);
    }
    RememberedDigest row;
    if (fields.size() != 5 || rest.empty() || !parse_table_number(fields[0], row.stamp.device) ||
        !parse_table_number(fields[1], row.stamp.inode) || !parse_table_number(fields[2], row.stamp.size) ||
        !parse_table_number(fields[3], row.stamp.modified_ns) || !is_hex_digest(fields[4]))
      continue;
    row.digest = std::string(fields[4]);
    rows.insert_or_assign(std::string(rest), std::move(row));
  }
  return rows;
}

void write_digest_table(const fs::path& table, const std::map<std::string, RememberedDigest>& rows) {
  std::string out;
  for (const auto& [path, row] : rows)
    out += fmt::format("{}\t{}\t{}\t{}\t{}\t{}\n", row.stamp.device, row.stamp.inode, row.stamp.size,
                       row.stamp.modified_ns, row.digest, path);
  try {
    std::error_code ec;
    fs::create_directories(table.parent_path(), ec);
    write_atomic(table, out);
  } catch (const std::exception&) {
    // Only the next process pays: it reads the file again.
  }
}

}  // namespace

std::optional<std::string> cached_file_digest(const fs::path& file, const fs::path& table) {
  const std::optional<FileStamp> stamp = file_stamp(file);
  if (!stamp) return std::nullopt;
  std::error_code ec;
  fs::path key = fs::absolute(file, ec);
  if (ec) key = file;
  const std::string name = key.lexically_normal().string();
  if (name.find('\n') != std::string::npos) return platform::sha256_file_hex(file);

  std::map<std::string, RememberedDigest> rows = read_digest_table(table);
  if (const auto hit = rows.find(name); hit != rows.end() && hit->second.stamp == *stamp) return hit->second.digest;
  std::optional<std::string> digest = platform::sha256_file_hex(file);
  if (!digest) return std::nullopt;
  // RememberedDigest only when the file did not change while it was read.
  if (file_stamp(file) == stamp) {
    rows.insert_or_assign(name, RememberedDigest{*stamp, *digest});
    write_digest_table(table, rows);
  }
  return digest;
}

}  // namespace tolvar::knowledge
