/*
 * Parses a directory's package.json and answers questions about its dependencies and scripts.
 * read_package_json turns a failed read, invalid UTF-8, a JSON error or a top level that is no
 * object into none, so the lookups on its result start from an object. They share object_member,
 * which treats an absent member and one of the wrong type alike: a "scripts" that is an array just
 * answers no.
 */
#include "agent/adopt/package_json.hpp"

#include <array>

#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::adopt {

namespace {

constexpr std::array<std::string_view, 3> kDependencyMembers = {"dependencies", "devDependencies",
                                                                "peerDependencies"};

// The pointer leads into `top` and is good only as long as that value lives unchanged.
const json::Value* object_member(const json::Value& top, std::string_view name) {
  const auto it = top.find(name);
  if (it == top.end() || !it->is_object()) return nullptr;
  return &*it;
}

}  // namespace

bool PackageJson::has_dependency(std::string_view name) const {
  for (std::string_view member : kDependencyMembers)
    if (const json::Value* deps = object_member(top_, member); deps && deps->contains(name)) return true;
  return false;
}

// Plain text match on the key: "@astrojs" is met by "@astrojs/react", and a package named exactly
// "@astrojs" counts too.
bool PackageJson::has_dependency_prefix(std::string_view prefix) const {
  for (std::string_view member : kDependencyMembers) {
    const json::Value* deps = object_member(top_, member);
    if (!deps) continue;
    for (const auto& item : deps->items())
      if (std::string_view(item.key()).starts_with(prefix)) return true;
  }
  return false;
}

bool PackageJson::has_script(std::string_view name) const {
  const json::Value* scripts = object_member(top_, "scripts");
  return scripts && scripts->contains(name);
}

std::optional<std::string> PackageJson::script(std::string_view name) const {
  const json::Value* scripts = object_member(top_, "scripts");
  if (!scripts) return std::nullopt;
  const auto it = scripts->find(name);
  // Stricter than has_script: for {"dev": 1} has_script("dev") is true while this gives none.
  if (it == scripts->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<PackageJson> read_package_json(const std::filesystem::path& dir) {
  const auto read = files::read_regular_file(dir / "package.json", files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return std::nullopt;
  try {
    // Our own reader: a hostile file's nesting is bounded before anything is built.
    json::JsonReader reader(read.bytes);
    json::Value top = reader.read_any();
    reader.finish();
    if (!top.is_object()) return std::nullopt;
    return PackageJson(std::move(top));
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

}  // namespace tolvar::agent::adopt
