#pragma once

// `.tolvar/preview.pid`: the dev server a runtime proof started, kept while it
// runs so that a proof cut short leaves a trace the next one can act on. The
// text is the process id in decimal, a line feed and the started program.
// None of these calls fails: a record that cannot be written or removed only
// weakens that trace.

#include <filesystem>
#include <string_view>

#include <sys/types.h>

namespace tolvar::agent::proof {

std::filesystem::path preview_record_path(const std::filesystem::path& root);

void write_preview_pid(const std::filesystem::path& root, pid_t pid, std::string_view program);

void remove_preview_pid(const std::filesystem::path& root);

// Clears the record a proof that was cut short left behind. When the process
// it names is alive, leads its own process group and runs the recorded
// program (so it is the dev server that proof started, not a stranger that
// reuses the id), that group is ended first: otherwise the next proof would
// find the stale server answering and certify its old build. A record whose
// first line is not a positive number stays as it is.
void reap_stale_preview(const std::filesystem::path& root);

}  // namespace tolvar::agent::proof
