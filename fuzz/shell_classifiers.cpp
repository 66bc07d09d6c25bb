// The two readings of a shell command: the destructive-command check and the
// reversibility classes. Input: the command, then after a NUL the path.
// Whatever the destructive-command check refuses must never count as plain
// reversible work.

#include <cstdio>
#include <cstdlib>

#include "agent/state/reversibility.hpp"
#include "fuzz_input.hpp"
#include "governance/shell_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvar;
  const auto [command, path] = fuzz::split_at_nul(fuzz::as_text(data, size));
  const bool refused = governance::check_destructive_command(command).fired;
  const auto kind = agent::state::reversibility_class(command, path);
  if (refused && kind == agent::state::Reversibility::Reversible) {
    std::fputs("refused as destructive, yet classed as reversible\n", stderr);
    std::abort();
  }
  return 0;
}
