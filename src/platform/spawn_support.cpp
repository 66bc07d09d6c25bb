/*
 * Builds the environment and the null-terminated pointer arrays that the exec calls take, working
 * on copies so this process's own environment stays as it is.
 */
#include "platform/spawn_support.hpp"

#include <unistd.h>  // environ

namespace tolvar::platform::spawn_detail {

namespace {

void set_entry(std::vector<std::string>& entries, const std::string& name, const std::string& value) {
  // The "=" keeps a change to PATH from also removing PATHEXT.
  const std::string prefix = name + "=";
  std::erase_if(entries, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
  if (!value.empty()) entries.push_back(prefix + value);
}

}  // namespace

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& changes,
                                           const std::string& cwd) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  // Set before the changes, so a PWD among them wins.
  if (!cwd.empty()) set_entry(entries, "PWD", cwd);
  for (const auto& [name, value] : changes) set_entry(entries, name, value);
  return entries;
}

std::vector<char*> c_pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  // These pointers hold only while texts and its strings stay alive and unmodified.
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace tolvar::platform::spawn_detail
