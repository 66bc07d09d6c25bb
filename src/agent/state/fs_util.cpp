/*
 * Reads a whole file and sorts the outcome into Ok, Missing or Failed, so callers can tell an
 * absent file from an unreadable one. read_text_or_none folds the last two together for callers
 * that do not care why.
 */
#include "agent/state/fs_util.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "core/text.hpp"

namespace tolvar::agent::state {

namespace fs = std::filesystem;

namespace {

std::string os_message(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

}  // namespace

TextRead read_text_file(const fs::path& path) {
  TextRead out;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) {
    // A missing path can show up as a not-found status with or without an error code; both count
    // as Missing.
    if (!ec || ec == std::errc::no_such_file_or_directory) {
      out.status = TextRead::Status::Missing;
      return out;
    }
    out.status = TextRead::Status::Failed;
    out.error = os_message(ec.value());
    return out;
  }
  // Checked before opening, since on some platforms a directory opens as a stream and fails only
  // when read.
  if (fs::is_directory(st)) {
    out.status = TextRead::Status::Failed;
    out.error = os_message(EISDIR);
    return out;
  }
  // Cleared so that an older error is not blamed for this open; EIO stands in when the stream
  // fails without setting errno.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int err = errno != 0 ? errno : EIO;
    // The file may vanish between the status call and the open, so ENOENT still means Missing
    // here.
    out.status = err == ENOENT ? TextRead::Status::Missing : TextRead::Status::Failed;
    out.error = os_message(err);
    return out;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // Only `in` is tested: an empty file sets the fail bit on `buffer`, yet is a valid read of empty
  // text.
  if (in.bad()) {
    out.status = TextRead::Status::Failed;
    out.error = os_message(EIO);
    return out;
  }
  out.text = std::move(buffer).str();
  if (!text::is_valid_utf8(out.text)) {
    out.status = TextRead::Status::Failed;
    out.error = "stream did not contain valid UTF-8";
    out.text.clear();
    return out;
  }
  out.status = TextRead::Status::Ok;
  return out;
}

std::optional<std::string> read_text_or_none(const fs::path& path) {
  TextRead read = read_text_file(path);
  if (read.status != TextRead::Status::Ok) return std::nullopt;
  return std::move(read.text);
}

}  // namespace tolvar::agent::state
