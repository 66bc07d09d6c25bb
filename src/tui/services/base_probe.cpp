/*
 * Probes the bases and packs each outcome into one event. probe_all runs the probes side by side
 * and collects them in the order they were started, so spawn_base_probe emits its first event only
 * after every probe has ended. probe_base_now does the same for one base on the caller's thread.
 * Both turn a thrown std::exception into a Failed outcome, so one broken probe does not cost the
 * results of the others.
 */
#include "tui/services/base_probe.hpp"

#include <array>
#include <future>
#include <memory>

#include <fmt/format.h>

#include "host/factory.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::tui {

namespace {

constexpr std::array<std::string_view, 3> kBases = {"claude-code", "codex", "opencode"};

}  // namespace

agent::events::BaseProbed base_probed_event(std::string_view base, const host::ProbeOutcome& outcome,
                                            std::string_view login_hint, std::string_view install_hint) {
  // A failed probe keeps these defaults, and only its message is shown.
  std::string_view word = "unknown";
  std::string display;
  bool logged_in = false;
  if (const auto* found = std::get_if<host::ProbeOutcome::Installed>(&outcome.value)) {
    word = host::auth_status_word(found->auth);
    display = found->version;
    logged_in = found->auth == host::AuthStatus::LoggedIn;
  } else if (const auto* missing = std::get_if<host::ProbeOutcome::NotInstalled>(&outcome.value)) {
    word = "not_installed";
    display = i18n::t_args("base.not_on_path", {missing->binary});
  } else {
    // Failed must be the only alternative left at this point: std::get throws for any other, so a
    // new kind of outcome needs its own branch above.
    display = std::get<host::ProbeOutcome::Failed>(outcome.value).message;
  }
  agent::events::BaseProbed event;
  event.base = std::string(base);
  // The fields between the two \x01 bytes are for code to read, and the text after them is for
  // display. The literal is split after the first \x01 because a hex escape takes in every hex
  // digit that follows, and the "a" of "auth" is one.
  event.detail = fmt::format("\x01" "auth={}|login={}|install={}\x01{}", word, login_hint, install_hint, display);
  // True only for a base that is present and logged in; one that is present without a login gives
  // false, and the auth word tells the two apart.
  event.installed = logged_in;
  return event;
}

std::vector<std::pair<std::string, host::ProbeOutcome>> probe_all() {
  std::vector<std::pair<std::string, std::future<host::ProbeOutcome>>> running;
  for (const std::string_view id : kBases) {
    std::shared_ptr<host::HostDriver> driver = host::driver_for(id);
    if (!driver) continue;
    // The async policy is what makes the probes overlap; a deferred one would not start until its
    // get() below. The captured shared pointer keeps the driver alive on the other thread.
    running.emplace_back(driver->id(), std::async(std::launch::async, [driver] { return driver->probe(); }));
  }
  std::vector<std::pair<std::string, host::ProbeOutcome>> outcomes;
  for (auto& [id, result] : running) {
    try {
      outcomes.emplace_back(id, result.get());
    } catch (const std::exception& error) {
      outcomes.emplace_back(id, host::ProbeOutcome{host::ProbeOutcome::Failed{error.what()}});
    }
  }
  return outcomes;
}

std::optional<agent::events::BaseProbed> probe_base_now(std::string_view base) {
  const std::shared_ptr<host::HostDriver> driver = host::driver_for(base);
  if (!driver) return std::nullopt;
  const host::ProbeOutcome outcome = [&]() -> host::ProbeOutcome {
    try {
      return driver->probe();
    } catch (const std::exception& error) {
      return host::ProbeOutcome{host::ProbeOutcome::Failed{error.what()}};
    }
  }();
  return base_probed_event(driver->id(), outcome, driver->login_hint(), driver->install_hint());
}

BackgroundTask spawn_base_probe(agent::events::EventSink events) {
  return BackgroundTask::start([events = std::move(events)](std::stop_token) {
    for (const auto& [id, outcome] : probe_all()) {
      std::string login;
      std::string install;
      // probe_all returns only ids and outcomes, so the driver is looked up again for its hints,
      // which stay empty if there is none.
      if (const auto driver = host::driver_for(id)) {
        login = driver->login_hint();
        install = driver->install_hint();
      }
      events.emit(base_probed_event(id, outcome, login, install));
    }
  });
}

}  // namespace tolvar::tui
