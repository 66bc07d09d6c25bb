#pragma once

// Sorting an action of the base (a shell command and/or a file path) into a
// reversibility class. Every class but Reversible needs the user's
// confirmation in every trust mode and is never remembered. Besides the word
// tables on the raw text, the command is judged as the shell would run it,
// through the same normalisation as the destructive-command check
// (governance/shell_normalize.hpp); a command that check refuses is never
// Reversible.

#include <array>
#include <cstdint>
#include <string_view>

namespace tolvar::agent::state {

enum class Reversibility : std::uint8_t { Reversible, GitHistory, Network, Destructive, Uncertain };

// Commands that reach the network, install or publish (also ActionKind::Network).
inline constexpr std::array<std::string_view, 31> kNetworkCommands{
    "git push",     "git pull",      "git fetch",     "git clone",    "curl ",         "wget ",
    "ssh ",         "scp ",          "rsync ",        "npm publish",  "cargo publish", "npm install",
    "npm ci",       "pip install",   "yarn add",      "yarn install", "pnpm add",      "pnpm install",
    "cargo install", "go get",       "go install",    "gem install",  "brew install",  "pip3 install",
    "pipx install", "bundle install", "apt install",  "apt-get install", "apk add",    "http://",
    "https://"};

Reversibility reversibility_class(std::string_view command, std::string_view path);

constexpr bool always_escalates(Reversibility r) { return r != Reversibility::Reversible; }

// The caller passes lower-cased text; the comparison is exact.
bool verb_at_command_position(std::string_view text, std::string_view verb);
bool is_risky_git_or_repo_command(std::string_view lowered);
bool command_is_obfuscated(std::string_view lowered);
bool pipes_into_shell(std::string_view lowered);

}  // namespace tolvar::agent::state
