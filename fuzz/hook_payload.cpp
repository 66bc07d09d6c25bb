// The hook's lenient payload reader and the two checks that judge what it
// reads: a proposed write and a proposed shell command. The governed root
// need not exist: the checks only resolve paths and read, never write.

#include "app/commands/hook_checks.hpp"
#include "app/commands/hook_payload.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvar;
  const std::string_view text = fuzz::as_text(data, size);
  (void)app::commands::read_hook_payload(text);
  (void)app::commands::repair_json_text(text);
  const app::commands::HookEnvironment env{.govern_root = "/tolvar-fuzz/project",
                                           .cwd = std::filesystem::path("/tolvar-fuzz/project")};
  (void)app::commands::pre_bash_check(text, env);
  (void)app::commands::pre_write_check(text, env, governance::GovernancePolicy{});
  return 0;
}
