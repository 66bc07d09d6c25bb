#pragma once

// The tool-call log's seal: every row tolvar writes carries a keyed hash
// (HMAC-SHA256, cut to 128 bits) over its own bytes, its place in the chain
// and the seal of the row before it, so a row tolvar did not write (added,
// edited, moved, removed) shows when the chain is checked. The key and the
// chain's last seal of each log (its head) live in tolvar's own state,
// ~/.tolvar/audit-seal, which no base's floor lets it write; the kernel
// floor hides it too, so a program inside finds no key and writes its rows
// unsealed. Where a floor cannot hide it (Landlock limits writes only) a
// program may seal rows with the key, but it cannot move the head: tolvar's
// rows are those on the chain traced back from the head, and a row sealed
// by anyone else, at the end or in between, lies off it. Rows written
// before the chain began read as such.
//
// A row stays one JSON object: the seal is its last member,
// `"seal":"<n>.<seal of the row before, or 0>.<mac>"`, and the mac covers the
// row without that member.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tolvar::governance {

// ~/.tolvar/audit-seal, where the key and the heads are kept; nothing
// without an absolute HOME.
std::optional<std::filesystem::path> audit_seal_folder();

// Makes the folder and its key (0700 and 0600, 32 random bytes) where they
// are absent: a floor hides them only where they exist. False when it cannot.
bool ensure_audit_seal_key();

// Appends `line` (one compact JSON object) to the log `file` as
// append_rotating_jsonl does, sealed when this process holds the key and
// can move the head; unsealed otherwise.
std::error_code append_sealed_jsonl(const std::filesystem::path& file, std::string_view line);

// Starts the chain of the project's tool-call log where it has none yet (no
// head, no sealed row) with a sealed row of tolvar's own, so a row written
// before any other of tolvar's cannot pass for one from before the chain:
// for a base's start, when the log may be written by others.
void begin_audit_chain(const std::filesystem::path& project_root);

// What a check of a log's chain found, its rotated generations included.
struct AuditChainCheck {
  // False where the key could not be read: nothing below was checked.
  bool checked = false;
  std::size_t sealed = 0;        // rows whose seal checks and that stand in their place
  std::size_t before_chain = 0;  // unsealed rows before the first sealed one
  std::size_t unsealed = 0;      // unsealed rows after the chain began that claim what only tolvar decides
  // Unsealed rows of the kinds tolvar's hook writes from inside a base's
  // floor (a call's record, a warning, a denial): the hook cannot hold the
  // key there, and nothing can tell its rows from the base's, so they are
  // named apart. None of them grants anything: an allow or an approval
  // without a seal is counted above.
  std::size_t from_floor = 0;
  std::size_t altered = 0;       // rows whose seal does not check, or off tolvar's chain: edited, or forged
  std::size_t removed = 0;       // rows of the chain that are gone
  std::size_t moved = 0;         // sealed rows out of their place (repeated, reordered)

  // Rows that are not tolvar's as they stand: written by another program,
  // edited, moved or missing.
  std::size_t not_tolvars() const { return unsealed + altered + removed + moved; }
};

// Checks the chain of the log `file` (the live file and its generations).
AuditChainCheck check_audit_chain(const std::filesystem::path& file);

}  // namespace tolvar::governance
