#pragma once

// How tolvar starts git in a project. A base can write the repository's
// configuration, its attributes and, without the kernel floor, the user's
// own, and git runs programs named there: the file-system monitor, hooks,
// clean, smudge and process filters, diff and merge drivers, the pager, the
// editor, the ssh command, credential helpers, a local remote's upload and
// receive programs. Every git tolvar runs therefore starts with each of
// those settings overridden from its environment (configuration given there
// outranks every file, includes too), diffs without external drivers or text
// conversion, and on the project's floor like a base (base_floor.hpp).
//
// Credential helpers and the ssh command set in the system's or the user's
// own configuration (files the floor keeps from the base) are given back,
// so pushing to a remote still works; the repository's are dropped.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.hpp"

namespace tolvar::host {

// The start of `git <args>` working in `dir`, with the settings above; the
// caller sets the standard streams and may add to the environment. Reads
// the configuration once (a `git config` that runs no program) to find the
// named drivers and helpers it must override; the read is kept per
// repository while its configuration files are unchanged (git_config_memo.hpp).
platform::SpawnOptions project_git(std::vector<std::string> args, const std::filesystem::path& dir);

// The start of another program that runs git in the project for tolvar
// (`gh`): the same overrides in its environment, which every git it runs
// inherits, and the same floor.
platform::SpawnOptions project_git_tool(std::string program, std::vector<std::string> args,
                                        const std::filesystem::path& dir);

// The configuration overrides alone, in order, for a configuration read as `git config --show-scope -z --get-regexp`
// prints it ("<scope>\0<key>\n<value>\0" per entry).
std::vector<std::pair<std::string, std::string>> neutral_git_config(std::string_view listed_config);

// The overrides as GIT_CONFIG_PARAMETERS carries them: 'key'='value' pairs.
std::string git_config_parameters(const std::vector<std::pair<std::string, std::string>>& config);

}  // namespace tolvar::host
