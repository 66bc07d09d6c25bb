#pragma once

// What a base's `--version` printed, remembered per program file in
// `~/.tolvar/base-versions.tsv`, so a run does not start the base (a
// JavaScript runtime, often) once more only to hear the line it printed the
// last time. A line is taken again only for the very same file: its real
// path, device, inode, size, modification and change times; an update of the
// base replaces the file, and the next probe runs.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::host {

// The version remembered for the program file `program` (links followed) as
// it is now; none when nothing is remembered for it, it cannot be looked at,
// or no home directory is known.
std::optional<std::string> remembered_version(const std::filesystem::path& program);

// Remembers `version` (one line) for `program` as it is now, in place of
// what was remembered for the same path. Failures are passed over: the next
// run probes again.
void remember_version(const std::filesystem::path& program, std::string_view version);

// Whether `word` reads as a version number: a digit first, then at most 63
// more of digits, letters, '.', '-' and '+' ("0.177.3", "2.1.0-beta.1").
bool is_version_word(std::string_view word);

// A session's own report of its version, `version` in the line `--version`
// prints, remembered for the program `binary` names (looked up on PATH as a
// start looks it up) unless that very line is remembered for it already, so a
// later start need not probe. Nothing is written for a program that is not an
// executable file.
void remember_reported_version(const std::string& binary, std::string_view version);

}  // namespace tolvar::host
