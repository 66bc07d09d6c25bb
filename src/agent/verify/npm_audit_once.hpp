#pragma once

// `npm audit` once per lock within a build: an audit is keyed by what it
// reads (the manifest and lock files it is handed, the npm program, the npm
// settings of the environment and of the npm configuration files), and a
// later audit with the same key takes its result, saying so, instead of
// starting npm again. An audit can be started in the background as soon as
// the lock is final (an install has just written it), so that the gate's
// scan finds it done or waits for it alone. Results are kept only while an
// `NpmAuditScope` lives (one build); outside one every audit runs fresh.
// A stop of the build ends every audit of its scope at once, npm's whole
// process tree with it, and the audit says it was not checked.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/records/evidence.hpp"

namespace tolvar::agent::verify {

struct ScanLimits;

// Keeps the audits of one build. A stop requested on `build_stop` stops
// every audit of the scope, running or to come; the scope's end stops the
// ones still running (no one is left to take them) and waits for them to
// end, so no npm outlives the build. At most one scope is live at a time (a
// nested one stands aside, keeps nothing and stops nothing).
class NpmAuditScope {
 public:
  explicit NpmAuditScope(std::stop_token build_stop = {});
  ~NpmAuditScope();
  NpmAuditScope(const NpmAuditScope&) = delete;
  NpmAuditScope& operator=(const NpmAuditScope&) = delete;

  struct Table;

 private:
  std::unique_ptr<Table> table_;
};

// The key of an audit of `root` by the npm program `npm` with `limits`;
// none when the digest cannot be made.
std::optional<std::string> npm_audit_key(const std::filesystem::path& root, const std::string& npm,
                                         const ScanLimits& limits);

// A fresh audit's result and the key of what it read once it had ended
// (none, or another key, when its inputs changed while it ran: the result is
// then not kept for later).
struct KeyedAudit {
  records::ScanResult result;
  std::optional<std::string> key_after;
  std::string finished;  // UTC, set when it was kept
  bool stopped = false;  // ended by a stop before npm answered
};
// Runs one audit; a stop requested on the token ends it (`stopped`).
using FreshAudit = std::function<KeyedAudit(std::stop_token)>;

// The audit for `key`: the one of this build already done or running (waited
// for) with its detail saying it was reused, when it began less than
// `kAuditReuseWindow` ago; else `fresh`, run here and kept for the key. One
// the build's stop ended is the answer as it is: npm is not started again.
records::ScanResult audit_once(const std::string& key, const FreshAudit& fresh);

// Starts `fresh` in the background for `key` unless an audit with that key is
// kept or running, or no scope is live. Returns whether it started one.
bool audit_in_background(const std::string& key, FreshAudit fresh);

// How long a kept audit may be reused: advisories are published all the time.
inline constexpr std::chrono::minutes kAuditReuseWindow{60};

}  // namespace tolvar::agent::verify
