// The TOML files a project or user hands us: `.tolvarrc` (a broken file gives
// no configuration) and `.tolvar/rules.toml` (a broken file is an error the
// loader turns into a warning). Either way nothing may reach the library's
// undefined behaviour or assertions, and nothing but our own error may escape.

#include "agent/state/config.hpp"
#include "core/error.hpp"
#include "fuzz_input.hpp"
#include "governance/policy_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvar;
  const std::string_view text = fuzz::as_text(data, size);
  (void)agent::state::parse_project_config(text);
  try {
    (void)governance::parse_governance_policy(text);
  } catch (const Error&) {
  }
  return 0;
}
