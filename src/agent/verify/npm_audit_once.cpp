#include "agent/verify/npm_audit_once.hpp"

#include <algorithm>
#include <exception>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>  // environ

#include <fmt/format.h>

#include "agent/verify/security_scan.hpp"
#include "core/error.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "platform/sha256.hpp"

namespace tolvar::agent::verify {

namespace fs = std::filesystem;

namespace {

// What npm reads of the project for an audit (host/own_npm copies the same).
constexpr std::string_view kProjectInputs[] = {"package.json", "package-lock.json", "npm-shrinkwrap.json"};

}  // namespace

// An audit of the build, done or running.
struct KeptAudit {
  std::shared_future<KeyedAudit> audit;
  std::chrono::steady_clock::time_point began;
};

struct NpmAuditScope::Table {
  explicit Table(std::stop_token build_stop) : forward(std::move(build_stop), StopAll{stop}) {}

  struct StopAll {
    std::stop_source& audits;
    void operator()() const noexcept { audits.request_stop(); }
  };

  std::mutex lock;
  std::map<std::string, KeptAudit> kept;
  std::stop_source stop;  // every audit of the scope runs under its token
  std::stop_callback<StopAll> forward;
  std::vector<std::jthread> background;  // joined when the scope ends
};

namespace {

std::mutex g_scope_lock;
NpmAuditScope::Table* g_table = nullptr;  // the live scope's, guarded by g_scope_lock

bool is_npm_setting(std::string_view name) {
  const std::string lowered = text::to_lower_ascii(name);
  if (lowered.starts_with("npm_config_")) return true;
  // What decides where npm's requests go and which certificates it trusts.
  constexpr std::string_view kNetwork[] = {"http_proxy", "https_proxy", "no_proxy", "node_extra_ca_certs",
                                           "node_options", "home"};
  return std::find(std::begin(kNetwork), std::end(kNetwork), lowered) != std::end(kNetwork);
}

std::vector<std::string> npm_environment() {
  std::vector<std::string> settings;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (is_npm_setting(text.substr(0, text.find('=')))) settings.emplace_back(text);
  }
  std::sort(settings.begin(), settings.end());
  return settings;
}

// The value of an npm setting in the environment, in any letter case.
std::optional<std::string> npm_setting(const std::vector<std::string>& environment, std::string_view key) {
  for (const std::string& entry : environment) {
    const std::size_t equals = entry.find('=');
    if (equals != std::string::npos && text::to_lower_ascii(std::string_view(entry).substr(0, equals)) == key)
      return entry.substr(equals + 1);
  }
  return std::nullopt;
}

// The configuration files npm reads: the user's, the global one (by the
// setting, by npm's prefix, and Debian's /etc/npmrc) and npm's built-in one.
std::vector<fs::path> npm_config_files(const std::string& npm, const std::vector<std::string>& environment) {
  std::vector<fs::path> files;
  if (auto user = npm_setting(environment, "npm_config_userconfig")) files.emplace_back(*user);
  else if (auto home = npm_setting(environment, "home")) files.push_back(fs::path(*home) / ".npmrc");
  if (auto global = npm_setting(environment, "npm_config_globalconfig")) files.emplace_back(*global);
  if (auto prefix = npm_setting(environment, "npm_config_prefix")) files.push_back(fs::path(*prefix) / "etc/npmrc");
  files.emplace_back("/etc/npmrc");
  std::error_code ec;
  const fs::path real = fs::canonical(npm, ec);  // …/lib/node_modules/npm/bin/npm-cli.js
  if (!ec) {
    const fs::path package = real.parent_path().parent_path();
    files.push_back(package / "npmrc");
    files.push_back(package.parent_path().parent_path().parent_path() / "etc/npmrc");
  }
  return files;
}

std::string file_identity(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "absent";
  return fmt::format("{}:{}:{}:{}.{}", info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                     info.st_mtim.tv_nsec);
}

}  // namespace

NpmAuditScope::NpmAuditScope(std::stop_token build_stop) {
  std::lock_guard guard(g_scope_lock);
  if (g_table != nullptr) return;  // a build within a build keeps nothing of its own
  table_ = std::make_unique<Table>(std::move(build_stop));
  g_table = table_.get();
}

NpmAuditScope::~NpmAuditScope() {
  if (!table_) return;
  {
    std::lock_guard guard(g_scope_lock);
    g_table = nullptr;
  }
  // An audit still running has no one left to take its answer: it is
  // stopped, its npm ended, before the build returns.
  table_->stop.request_stop();
  table_->background.clear();
}

std::optional<std::string> npm_audit_key(const fs::path& root, const std::string& npm, const ScanLimits& limits) try {
  // Only a regular file the copy for npm would take counts; anything else is not handed to npm.
  platform::Sha256 digest;
  for (std::string_view name : kProjectInputs) {
    const files::RegularFileRead read = files::read_regular_file(root / name, files::LinkPolicy::Refuse);
    if (read.outcome == files::ReadOutcome::Read)
      digest.update(fmt::format("{}\n{}\n", name, read.bytes.size())).update(read.bytes);
    else
      digest.update(fmt::format("{}\nnot handed to npm\n", name));
  }
  struct stat info {};
  digest.update(fmt::format(".npmrc {}\n", ::lstat((root / ".npmrc").c_str(), &info) == 0));
  digest.update(fmt::format("npm {} {}\n", npm, file_identity(npm)));
  digest.update(fmt::format("path {}\n", limits.search_path.value_or(std::getenv("PATH") ? std::getenv("PATH") : "")));
  const std::vector<std::string> environment = npm_environment();
  for (const std::string& setting : environment) digest.update(setting).update("\n");
  for (const fs::path& file : npm_config_files(npm, environment)) {
    const files::RegularFileRead read = files::read_regular_file(file, files::LinkPolicy::Follow);
    digest.update(fmt::format("config {} {}\n", file.string(), read.bytes.size())).update(read.bytes);
  }
  return platform::to_hex(digest.finish());
} catch (const Error&) {
  return std::nullopt;  // no digest to be had: the audit runs and is not kept
}

namespace {

records::ScanResult said_reused(records::ScanResult result, std::string_view when) {
  result.detail += fmt::format(" (reused: same lock and npm settings as the audit finished at {} — npm not run again)",
                               when);
  return result;
}

// The kept audit for `key` still within its window, if any.
std::optional<KeptAudit> kept_audit(NpmAuditScope::Table& table, const std::string& key) {
  std::lock_guard guard(table.lock);
  const auto it = table.kept.find(key);
  if (it == table.kept.end()) return std::nullopt;
  if (std::chrono::steady_clock::now() - it->second.began > kAuditReuseWindow) {
    table.kept.erase(it);
    return std::nullopt;
  }
  return it->second;
}

// Runs `fresh` under `stop` and stamps when it ended.
KeyedAudit timed(const FreshAudit& fresh, std::stop_token stop) {
  KeyedAudit audit = fresh(std::move(stop));
  audit.finished = timefmt::utc_now();
  return audit;
}

void forget(NpmAuditScope::Table& table, const std::string& key) {
  std::lock_guard guard(table.lock);
  table.kept.erase(key);
}

}  // namespace

records::ScanResult audit_once(const std::string& key, const FreshAudit& fresh) {
  std::unique_lock scope(g_scope_lock);
  NpmAuditScope::Table* table = g_table;
  if (table == nullptr) {
    scope.unlock();
    return fresh({}).result;
  }
  // The scope ends only on the thread that made it, never while this runs.
  scope.unlock();
  for (;;) {
    if (std::optional<KeptAudit> kept = kept_audit(*table, key)) {
      try {
        const KeyedAudit& done = kept->audit.get();
        if (done.key_after == key) return said_reused(done.result, done.finished);
        if (done.stopped) return done.result;  // the build was stopped: no npm again
      } catch (const std::exception&) {
        // it could not run; this caller runs it again
      }
      forget(*table, key);  // its inputs changed while it ran, or it failed: run again
      continue;
    }
    std::promise<KeyedAudit> promise;
    {
      std::lock_guard guard(table->lock);
      if (table->kept.contains(key)) continue;  // another caller began it meanwhile
      table->kept.emplace(key, KeptAudit{promise.get_future().share(), std::chrono::steady_clock::now()});
    }
    try {
      KeyedAudit audit = timed(fresh, table->stop.get_token());
      records::ScanResult result = audit.result;
      promise.set_value(std::move(audit));
      return result;
    } catch (...) {
      promise.set_exception(std::current_exception());
      forget(*table, key);
      throw;
    }
  }
}

bool audit_in_background(const std::string& key, FreshAudit fresh) {
  std::lock_guard scope(g_scope_lock);
  if (g_table == nullptr) return false;
  std::lock_guard guard(g_table->lock);
  if (g_table->kept.contains(key) || g_table->stop.stop_requested()) return false;
  auto promise = std::make_shared<std::promise<KeyedAudit>>();
  g_table->kept.emplace(key, KeptAudit{promise->get_future().share(), std::chrono::steady_clock::now()});
  g_table->background.emplace_back([promise, fresh = std::move(fresh), stop = g_table->stop.get_token()] {
    try {
      promise->set_value(timed(fresh, stop));
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  return true;
}

}  // namespace tolvar::agent::verify
