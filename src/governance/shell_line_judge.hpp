#pragma once

// A normalised shell line and, when the caller knows it, where it runs: the
// path questions every part of the destructive-command check asks. Internal
// to the check.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/paths.hpp"
#include "governance/governed_place.hpp"
#include "governance/shell_command.hpp"
#include "governance/shell_normalize.hpp"

namespace tolvar::governance {

// The verb word of a command whose text is not known until it runs (`$x`, `$(...)`).
inline bool verb_is_unknown(const ShellCommand& command) {
  if (command.verb_at >= command.words.size()) return false;
  const std::string_view word = command.words[command.verb_at];
  return word.find(kSubstituted) != std::string_view::npos || is_unknown_component(path_base_name(word)) ||
         is_unknown_component(word);
}

// The line and, when the caller knows it, where it runs.
class LineJudge {
 public:
  LineJudge(const ShellLine& line, const GovernedPlace* place) : line_(line), place_(place) {}

  const ShellLine& line() const { return line_; }

  // The path as the file system would resolve it, when the place is known
  // and the path's base is too.
  std::optional<std::filesystem::path> resolved(std::size_t cwd, std::string_view path) const {
    if (place_ == nullptr) return std::nullopt;
    const PathParts parts = line_.dirs.parts(line_.dirs.walk(cwd, path));
    std::filesystem::path absolute;
    switch (parts.base) {
      case PathBase::Root: absolute = "/"; break;
      case PathBase::Home: {
        std::optional<std::filesystem::path> home = place_->home();
        if (!home) return std::nullopt;
        absolute = std::move(*home);
        break;
      }
      case PathBase::Relative:
        if (!place_->cwd()) return std::nullopt;
        absolute = *place_->cwd();
        break;
    }
    for (std::size_t i = 0; i < parts.climbs; ++i) absolute /= "..";
    for (std::string_view name : parts.names) absolute /= std::string(name);
    return paths::resolve_write_target(absolute.lexically_normal());
  }

  Protection protection(std::size_t cwd, std::string_view path) const {
    if (const auto real = resolved(cwd, path)) return place_->protection(*real);
    return line_.dirs.protection(line_.dirs.walk(cwd, path));
  }

  // The path as messages show it.
  std::string shown(std::size_t cwd, std::string_view path) const {
    return line_.dirs.text(line_.dirs.walk(cwd, path));
  }

  bool is_root_or_home(std::size_t cwd, std::string_view path) const {
    if (line_.dirs.is_root_or_home(line_.dirs.walk(cwd, path))) return true;
    const auto real = resolved(cwd, path);
    return real && place_->holds_home(*real);
  }

  // The path relative to the project root when it lies inside it ("" for
  // the root); without a place, relative to the starting directory taken as
  // the root, for the paths that stay below it.
  std::optional<std::string> below_root(std::size_t cwd, std::string_view path) const {
    if (const auto real = resolved(cwd, path)) return place_->relative_inside(*real);
    if (place_ != nullptr && place_->cwd()) return std::nullopt;
    const PathParts parts = line_.dirs.parts(line_.dirs.walk(cwd, path));
    if (parts.base != PathBase::Relative || parts.climbs > 0) return std::nullopt;
    std::string out;
    for (std::string_view name : parts.names) {
      if (!out.empty()) out += '/';
      out += name;
    }
    return out;
  }

  // The governance file an existing file is another name of.
  std::optional<std::string> same_file_as_governance(std::size_t cwd, std::string_view path) const {
    const auto real = resolved(cwd, path);
    return real ? place_->same_file_as_governance(*real) : std::nullopt;
  }

  // A path whose last name is not known until the command runs (`$X`,
  // `/${X}`, `"$(cmd)"`): it may be anything, `/` and `..` included.
  bool has_unknown_end(std::size_t cwd, std::string_view path) const {
    const PathWalk walk = line_.dirs.walk(cwd, path);
    if (!walk.tail.empty()) return is_unknown_component(walk.tail.back());
    return false;
  }

  // A path with a name anywhere on its way (the working directory's own
  // included) that is not known until the command runs. The temporary
  // folder the environment names (`$TMPDIR/x`) counts as known: the line
  // itself would have to set it to lead elsewhere, and that it shows.
  bool has_unknown_part(std::size_t cwd, std::string_view path) const {
    const PathParts parts = line_.dirs.parts(line_.dirs.walk(cwd, path));
    for (std::size_t i = 0; i < parts.names.size(); ++i) {
      const std::string_view name = parts.names[i];
      if (i == 0 && parts.base == PathBase::Relative && parts.climbs == 0 && names_temporary_folder(name)) continue;
      if (is_unknown_component(name) || name.find(kSubstituted) != std::string_view::npos) return true;
    }
    return false;
  }

  static bool names_temporary_folder(std::string_view name) {
    for (std::string_view v : {"$TMPDIR", "${TMPDIR}", "$TMP", "${TMP}", "$TEMP", "${TEMP}", "$RUNNER_TEMP", "${RUNNER_TEMP}"})
      if (name == v) return true;
    return false;
  }

  const GovernedPlace* place() const { return place_; }

 private:
  const ShellLine& line_;
  const GovernedPlace* place_;
};

}  // namespace tolvar::governance
