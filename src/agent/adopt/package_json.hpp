#pragma once

// The top level of a directory's `package.json`, read once for the few
// questions detection asks of it. A file that is missing, unreadable, not
// JSON or not an object reads as none.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/reader.hpp"

namespace tolvar::agent::adopt {

class PackageJson {
 public:
  explicit PackageJson(json::Value top) : top_(std::move(top)) {}

  // A key equal to `name` in dependencies, devDependencies or
  // peerDependencies (each only when it is an object); values not looked at.
  bool has_dependency(std::string_view name) const;
  // A key beginning with `prefix` in any of those three members.
  bool has_dependency_prefix(std::string_view prefix) const;
  // A key equal to `name` in the object "scripts".
  bool has_script(std::string_view name) const;
  // The text of the script `name`, when it is a string.
  std::optional<std::string> script(std::string_view name) const;

 private:
  json::Value top_;
};

std::optional<PackageJson> read_package_json(const std::filesystem::path& dir);

}  // namespace tolvar::agent::adopt
