/*
 * Puts two error codes of the link-refusing writes into plain words and passes others on as the
 * system's message.
 */
#include "agent/adopt/safe_write.hpp"

namespace tolvar::agent::adopt {

std::string write_error_text(std::error_code ec) {
  if (ec == std::errc::too_many_symbolic_link_levels) return "is a symbolic link (not followed)";
  if (ec == std::errc::invalid_argument) return "is not a regular file";
  return ec.message();
}

}  // namespace tolvar::agent::adopt
