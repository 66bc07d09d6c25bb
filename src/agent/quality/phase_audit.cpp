/*
 * Appends one audit row for a file and swallows every exception, including one from decoding the
 * path, so a failed append never stops the phase that asked for it.
 */
#include "agent/quality/phase_audit.hpp"

#include "core/text.hpp"
#include "governance/audit_log.hpp"

namespace tolvar::agent::quality {

void record_phase_audit(const std::filesystem::path& root, std::string_view actor, const std::filesystem::path& file,
                        std::string_view clause, std::string_view reason) {
  try {
    governance::append_tool_call_audit(root, actor, text::decode_utf8_lossy(file.native()), "audit", clause, reason,
                                       "");
  } catch (...) {
    // An audit row only informs.
  }
}

}  // namespace tolvar::agent::quality
