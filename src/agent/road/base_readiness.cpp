/*
 * Decides which readiness states stop a run and words the refusal: the base's name with what it
 * said, then a fix chosen by the driver's id.
 */
#include "agent/road/base_readiness.hpp"

#include "i18n/catalog.hpp"

namespace tolvar::agent::road {

namespace {

std::string fix_text(const host::HostDriver& driver) {
  const std::string id = driver.id();
  if (id == "codex") return std::string(i18n::t("base_ready.fix_codex"));
  if (id == "claude-code") return std::string(i18n::t("base_ready.fix_claude"));
  if (id == "opencode") return std::string(i18n::t("base_ready.fix_opencode"));
  // An id without a text of its own falls back on the driver's login hint.
  return i18n::t_args("base_ready.fix_other", {driver.login_hint()});
}

}  // namespace

// Any state not named here lets the run go on, including one added later.
bool blocks_run(const host::ReadinessOutcome& outcome) noexcept {
  return outcome.state == host::Readiness::Refused || outcome.state == host::Readiness::NoAnswer;
}

std::string not_ready_text(const host::HostDriver& driver, const host::ReadinessOutcome& outcome,
                           std::chrono::seconds bound) {
  const std::string name = driver.display_name();
  std::string said;
  if (outcome.state == host::Readiness::NoAnswer) {
    const std::string secs = std::to_string(bound.count());
    // A silent base gets its own message, so no empty quotation is shown.
    said = outcome.words.empty() ? i18n::t_args("base_ready.no_answer_silent", {name, secs})
                                 : i18n::t_args("base_ready.no_answer", {name, secs, outcome.words});
  } else {
    said = i18n::t_args("base_ready.refused", {name, outcome.words});
  }
  return said + "\n" + fix_text(driver);
}

}  // namespace tolvar::agent::road
