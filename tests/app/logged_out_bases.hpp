#pragma once

// The three bases as the fake base program (fixtures/host/bin) plays them
// when nobody is logged in: each answers its version, its own login status
// says so, and its short call fails in the base's own words — or, for
// OpenCode, says nothing and never answers. In this order: Codex, Claude
// Code, OpenCode.

namespace tolvar::app::test_bases {

struct LoggedOutBase {
  const char* program_env;
  const char* program;
  const char* steps;  // FAKE_BASE_STEPS
  const char* words;  // the base's own words; none from a base that said nothing
  const char* fix;    // the catalog key of the fix the user is told
};

inline constexpr LoggedOutBase kLoggedOutBases[] = {
    {"TOLVAR_CODEX_BIN", "codex",
     R"json({"--version": [{"out": "codex-cli 0.177.3"}], "login": [{"err": "Not logged in"}, {"exit": 1}],
         "exec": [{"err": "Reading additional input from stdin..."},
                  {"err": "Error: Not logged in. Run `codex login` or set CODEX_API_KEY."},
                  {"err": "Stack backtrace:"}, {"exit": 1}]})json",
     "Error: Not logged in. Run `codex login` or set CODEX_API_KEY.", "base_ready.fix_codex"},
    {"TOLVAR_CLAUDE_BIN", "claude",
     R"json({"--version": [{"out": "2.1.358 (Claude Code)"}],
         "auth": [{"out": "{\"loggedIn\": false, \"authMethod\": \"none\"}"}, {"exit": 1}],
         "*": [{"out": "{\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s1\"}"},
               {"out": "{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":true,\"result\":\"Not logged in · Please run /login\",\"session_id\":\"s1\"}"},
               {"exit": 1}]})json",
     "Not logged in · Please run /login", "base_ready.fix_claude"},
    {"TOLVAR_OPENCODE_BIN", "opencode",
     R"json({"--version": [{"out": "1.19.6"}], "auth": [{"out": "└  0 credentials"}],
         "run": [{"out": "> build · big-pickle"}, {"sleep": 300}]})json",
     nullptr, "base_ready.fix_opencode"},
};

}  // namespace tolvar::app::test_bases
