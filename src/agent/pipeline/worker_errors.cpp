/*
 * Turns an exception that ended a round into one localized message for the user. The error is
 * first sorted into a kind, from its type or its system code, and a held or busy workspace gets
 * its own wording. Everything else is shown by its display text together with a hint found by
 * searching that same text.
 */
#include "agent/pipeline/worker_errors.hpp"

#include <system_error>

#include "agent/state/errors.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {

ErrorKind error_kind(const std::exception& error) noexcept {
  // Pointer casts give null on a mismatch instead of throwing, which the noexcept relies on.
  if (dynamic_cast<const state::AlreadyExistsError*>(&error)) return ErrorKind::AlreadyExists;
  if (dynamic_cast<const WouldBlockError*>(&error)) return ErrorKind::WouldBlock;
  if (dynamic_cast<const InvalidDataError*>(&error)) return ErrorKind::InvalidData;
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
    const auto code = system->code();
    // Comparing with std::errc matches by portable condition, so platform-specific codes are
    // covered too.
    if (code == std::errc::file_exists) return ErrorKind::AlreadyExists;
    if (code == std::errc::operation_would_block || code == std::errc::resource_unavailable_try_again)
      return ErrorKind::WouldBlock;
  }
  return ErrorKind::Other;
}

std::string error_display_text(const std::exception& error) {
  const auto* ours = dynamic_cast<const Error*>(&error);
  // Foreign exceptions carry no cause list, so their what() is used alone. Ours with message "a"
  // and causes "b" and "c" reads "a: b: c".
  if (!ours) return error.what();
  std::string text = ours->message();
  for (const auto& cause : ours->causes()) {
    text += ": ";
    text += cause;
  }
  return text;
}

namespace {

// A base that exited with a code did not time out on our clock, whatever
// its own last words say ("ssl handshake timed out").
std::string worker_hint(std::string_view text, std::string_view base) {
  // The order matters: "exited with code 1: timed out" must stop at the exit hint.
  if (text.find("not found on PATH") != std::string_view::npos) return i18n::t_args("worker.not_on_path", {base});
  if (text.find("exited with code") != std::string_view::npos) return std::string(i18n::t("worker.exited"));
  if (text.find("timed out") != std::string_view::npos) return i18n::t_args("worker.timeout", {base});
  return std::string(i18n::t("pipeline.generic_error"));
}

}  // namespace

std::string localize_worker_error(const std::exception& error, std::string_view base) {
  const std::string text = error_display_text(error);
  switch (error_kind(error)) {
    case ErrorKind::AlreadyExists:
      return i18n::t_args("continuous.block_aborted_locked", {base, text});
    case ErrorKind::WouldBlock:
      return i18n::t_args("continuous.block_aborted_busy", {base});
    // Invalid data has no wording of its own and shares the general message.
    case ErrorKind::InvalidData:
    case ErrorKind::Other:
      break;
  }
  const std::string hint = worker_hint(text, base);
  return i18n::t_args("continuous.block_aborted_io", {text, hint});
}

}  // namespace tolvar::agent::pipeline
