#pragma once

// `tolvar uninstall`: with a base, takes out only that base's governance
// hook; without one, after a confirmation, deletes the user's global
// configuration and data, this project's hooks and the program itself
// (through npm when it was installed as a global npm package).

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::app::commands {

struct UninstallOptions {
  std::optional<std::string> base;
  bool yes = false;
  std::optional<std::filesystem::path> project_root;
};

// What the command leans on, replaceable for tests.
struct UninstallServices {
  // An environment variable; none when unset or not valid UTF-8.
  std::function<std::optional<std::string>(const char* name)> env;
  // The running executable; none when it cannot be determined.
  std::function<std::optional<std::filesystem::path>()> running_executable;
  // Asks a yes/no question on the console.
  std::function<bool(std::string_view question)> confirm;
  // Runs `npm uninstall -g tolvar`; true when it ran and ended with status 0.
  std::function<bool()> npm_uninstall;
};
UninstallServices default_uninstall_services();

// The global directories a full uninstall deletes, in order, that exist:
// `$XDG_CONFIG_HOME/tolvar`, then `<home>/.tolvar` (home: HOME, else
// USERPROFILE). A variable that is empty or not an absolute path is passed
// over: taken as given it would name a folder below the current directory,
// such as the project's own `.tolvar`.
std::vector<std::filesystem::path> global_directories(
    const std::function<std::optional<std::string>(const char* name)>& env);

// The program files a full uninstall removes: the front `tolvar` and, when
// the running executable is the whole program `tolvar-core` beside it, that
// one too. Empty when the running executable is unknown.
std::vector<std::filesystem::path> program_files(const std::optional<std::filesystem::path>& running);

// Strips the marked governance block from `<repository>/.git/hooks/pre-commit`,
// deleting the file when nothing but "#!/bin/sh" is left. Throws `Error`
// with the operating system's message when the file cannot be written or deleted.
void remove_precommit_block(const std::filesystem::path& repository);

// Prints on `out`, or the error label and the message on `err`, in the
// interface language; the exit status.
int run_uninstall(const UninstallOptions& options, std::ostream& out, std::ostream& err);
int run_uninstall(const UninstallOptions& options, std::ostream& out, std::ostream& err,
                  const UninstallServices& services);

}  // namespace tolvar::app::commands
