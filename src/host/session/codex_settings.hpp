#pragma once

// The Codex app server's settings: its program and start, the handshake
// time-out, the parameters of "initialize", "thread/start", "thread/resume"
// and "thread/fork", the process-wide sandbox override and the model filter.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/session/session.hpp"
#include "platform/process.hpp"

namespace tolvar::host::session::codex {

// TOLVAR_CODEX_BIN as set, else (unset or blank) "codex".
std::string codex_bin();
// TOLVAR_CODEX_HANDSHAKE_TIMEOUT_SECS, trimmed (optional "+", not 0); else 30.
std::uint64_t handshake_timeout();
// How long a fork's request ("thread/fork", a fork's "thread/start") may wait
// for its reply: TOLVAR_CODEX_FORK_REPLY_SECS as handshake_timeout reads it,
// else 10, and never more than handshake_timeout().
std::uint64_t fork_reply_timeout();

// Starts `program app-server` in `workspace` with three piped streams in its
// own process group. Throws SessionError::Start.
platform::Child spawn_app_server(const std::string& program, const std::filesystem::path& workspace);

nlohmann::json initialize_params();
// The line `codex --version` prints ("codex-cli 0.177.3"), from the version
// in the "userAgent" of the reply to "initialize" ("tolvar/0.177.3 (Debian
// 12.0.0; x86_64) ..."); none when the reply carries no version.
std::optional<std::string> reported_version_line(const nlohmann::json& initialize_result);
nlohmann::json thread_start_params(const std::filesystem::path& workspace, const std::string& model, bool auto_approve);
nlohmann::json thread_resume_params(const std::string& thread_id, const std::filesystem::path& workspace,
                                    const std::string& model, bool auto_approve);
// A fresh read-only fork's "thread/start": approval "never", sandbox
// "read-only", the fork's own short instructions in place of the base's, and
// only the tools a read-only question needs.
nlohmann::json thread_start_params_readonly(const std::filesystem::path& workspace, const std::string& model);
// "thread/fork" of thread `parent`: approval "never", sandbox "read-only";
// the new thread carries the parent's conversation, its instructions and tools.
nlohmann::json thread_fork_params(const std::string& parent, const std::filesystem::path& workspace,
                                  const std::string& model);

// result.thread.id as a string, else SessionError::Start.
std::string thread_id_of(const nlohmann::json& result);

// "read-only", "workspace-write" or "danger-full-access" from the override.
std::string sandbox_mode();
// Replaces the override; a blank or absent text clears it.
void set_sandbox_override(std::optional<std::string> value);
std::optional<std::string> sandbox_override();

// The model to send to Codex (trimmed) when it looks like a Codex model.
std::optional<std::string> codex_model(const std::string& model);

// The workspace path as UTF-8 text (invalid bytes as U+FFFD).
std::string path_text(const std::filesystem::path& path);

}  // namespace tolvar::host::session::codex
