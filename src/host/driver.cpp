/*
 * Turns a login status into its fixed word; the two unreadable states leave the switch and share
 * the last return.
 */
#include "host/driver.hpp"

namespace tolvar::host {

std::string_view auth_status_word(AuthStatus status) noexcept {
  switch (status) {
    case AuthStatus::LoggedIn:
      return "logged_in";
    case AuthStatus::NotLoggedIn:
      return "not_logged_in";
    case AuthStatus::NotInstalled:
      return "not_installed";
    case AuthStatus::Unknown:
    case AuthStatus::NoAnswer:
      break;
  }
  return "unknown";
}

}  // namespace tolvar::host
