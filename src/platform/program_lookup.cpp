/*
 * Turns a bare program name into a path that can be started, and cuts a command text into a
 * program and its arguments. resolve_program tries the override variable, then PATH, then the
 * directories from well_known_dirs, while find_on_path and locate_executable stop after PATH.
 * Directory searches go through find_in_dir, which accepts a candidate only when
 * is_executable_file does. The functions share no state but the environment and the file system,
 * so a hit can be gone again before it is started.
 */
#include "platform/program_lookup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "core/env.hpp"
#include "core/text.hpp"

namespace tolvar::platform {

namespace fs = std::filesystem;

namespace {

// A directory variable counts only when set and not empty.
std::optional<fs::path> dir_variable(const char* name) {
  auto value = env::get(name);
  if (!value || value->empty()) return std::nullopt;
  return fs::path(*value);
}

std::vector<std::string> path_pieces() {
  std::vector<std::string> pieces;
  const auto path = env::get("PATH");
  if (!path) return pieces;
  std::size_t start = 0;
  // With "/bin::/opt:" the pieces are "/bin" and "/opt". The trailing colon leaves start equal to
  // the size, where find gives npos and the loop ends.
  while (start <= path->size()) {
    const std::size_t colon = path->find(':', start);
    const std::size_t end = colon == std::string::npos ? path->size() : colon;
    if (end > start) pieces.push_back(path->substr(start, end - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return pieces;
}

bool has_path_part(std::string_view name) {
  return name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos;
}

// The bin directories of the versions that nvm installed, in listing order.
std::vector<fs::path> nvm_bin_dirs(const fs::path& home) {
  std::vector<fs::path> dirs;
  std::error_code ec;
  // A missing or unreadable folder sets ec, which ends the loop without a throw and keeps what was
  // gathered so far.
  for (fs::directory_iterator it(home / ".nvm/versions/node", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code dir_ec;
    const fs::path bin = it->path() / "bin";
    if (fs::is_directory(bin, dir_ec)) dirs.push_back(bin);
  }
  return dirs;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::optional<fs::path> host_home_dir() { return dir_variable("HOME"); }

bool is_executable_file(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // access judges by the real user and group ids, not the effective ones.
  return ::access(path.c_str(), X_OK) == 0;
}

std::string override_variable(std::string_view name) {
  std::string var = "TOLVAR_";
  // "my-tool" gives TOLVAR_MY_TOOL_BIN. The explicit a to z range keeps the result independent of
  // the locale.
  for (char c : name) var.push_back(c == '-' ? '_' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
  return var + "_BIN";
}

std::optional<std::string> find_in_dir(const fs::path& dir, std::string_view name) {
  if (dir.empty() || name.empty()) return std::nullopt;
  // An absolute name would replace dir in this join, so resolve_program and find_on_path turn away
  // names with a slash before they get here.
  const fs::path candidate = dir / fs::path(std::string(name));
  if (!is_executable_file(candidate)) return std::nullopt;
  return text::decode_utf8_lossy(candidate.string());
}

std::vector<fs::path> well_known_dirs(std::string_view name) {
  std::vector<fs::path> dirs;
  const std::string n(name);
  if (const auto home = host_home_dir()) {
    for (const char* rel : {".local/bin", "bin", ".npm-global/bin", ".volta/bin", ".bun/bin", ".deno/bin", ".yarn/bin",
                            ".config/yarn/global/node_modules/.bin", ".local/share/pnpm", ".cargo/bin", ".asdf/shims"})
      dirs.push_back(*home / rel);
    // For "foo" these are ~/.foo/bin and then ~/.foo.
    dirs.push_back(*home / ("." + n + "/bin"));
    dirs.push_back(*home / ("." + n));
    for (auto& bin : nvm_bin_dirs(*home)) dirs.push_back(std::move(bin));
  }
  // npm's global prefix when the user configured one through the environment.
  for (const char* var : {"NPM_CONFIG_PREFIX", "npm_config_prefix"})
    if (const auto prefix = dir_variable(var)) dirs.push_back(*prefix / "bin");
  if (const auto volta = dir_variable("VOLTA_HOME")) dirs.push_back(*volta / "bin");
  dirs.emplace_back("/usr/local/bin");
  return dirs;
}

std::string resolve_program(std::string_view name) {
  if (has_path_part(name)) return std::string(name);
  // An override that is unset, blank or not executable is passed over silently, and the search
  // goes on with PATH.
  if (auto value = env::get(override_variable(name).c_str())) {
    const std::string trimmed(text::trim(*value));
    if (!trimmed.empty() && is_executable_file(trimmed)) return trimmed;
  }
  for (const auto& dir : path_pieces())
    if (auto hit = find_in_dir(dir, name)) return *hit;
  for (const auto& dir : well_known_dirs(name))
    if (auto hit = find_in_dir(dir, name)) return *hit;
  return std::string(name);
}

ProgramWords split_program_args(std::string_view command) {
  const std::string text = text::is_valid_utf8(command) ? std::string(command) : text::decode_utf8_lossy(command);
  ProgramWords words;
  std::vector<std::string> all;
  std::string current;
  bool in_word = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = text::next_code_point(text, pos);
    if (is_white_space(c)) {
      if (in_word) all.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next word.
      current.clear();
      in_word = false;
    } else {
      // Copies the bytes of the whole code point, which may be several.
      current.append(text, start, pos - start);
      in_word = true;
    }
  }
  if (in_word) all.push_back(std::move(current));
  if (!all.empty()) {
    // "  git log  -1 " gives the program "git" and the arguments "log" and "-1"; blank text leaves
    // both empty.
    words.program = std::move(all.front());
    words.args.assign(std::make_move_iterator(all.begin() + 1), std::make_move_iterator(all.end()));
  }
  return words;
}

std::optional<std::string> find_on_path(std::string_view name) {
  if (name.empty() || has_path_part(name)) return std::nullopt;
  for (const auto& dir : path_pieces())
    if (auto hit = find_in_dir(dir, name)) return hit;
  return std::nullopt;
}

LocatedProgram locate_executable(std::string_view name) {
  if (auto hit = find_on_path(name)) return {*hit, {}};
  // A miss hands the name back as it came, so the result alone does not tell whether it was found.
  return {std::string(name), {}};
}

}  // namespace tolvar::platform
