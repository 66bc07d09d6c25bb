#pragma once

// The transcript the UI benchmarks draw: entries of every kind a session
// shows, in a repeating mix (the user's lines, Markdown replies with code,
// tool cards with output, edit diffs, notices).

#include <string>

#include "tui/app/diff_cards.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::bench_tui {

inline std::string reply(int n) {
  return "## Step " + std::to_string(n) + "\n\nThe **orders** route now pages its results; see `src/routes/orders.ts` and "
         "the notes below.\n\n- first item\n- second item with a [link](https://example.com)\n\n```ts\nexport function page(n: "
         "number) {\n  return items.slice(n * 20, n * 20 + 20);\n}\n```\n";
}

inline std::string tool_output(int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) out += "src/module_" + std::to_string(i) + ".ts: ok\n";
  return out;
}

// Appends the `i`-th entry of the mix.
inline void push_mixed_entry(tui::App& app, int i) {
  using namespace tui;
  switch (i % 5) {
    case 0: push_message(app, ChatRole::You, "please add pagination to list " + std::to_string(i)); break;
    case 1: push_message(app, ChatRole::Host, reply(i)); break;
    case 2: {
      ToolCall call;
      call.name = i % 2 ? "Bash" : "Read";
      call.arg = "npm test -- --filter orders";
      call.status = ToolStatus::Ok;
      call.result = tool_output(8);
      call.count = 1;
      push_entry(app, ChatMessage{ChatRole::Tolvar, call, false});
      break;
    }
    case 3:
      push_edit_diff(app, "src/routes/orders_" + std::to_string(i) + ".ts", "const a = 1;\nconst b = 2;\nreturn a;\n",
                     "const a = 1;\nconst b = 3;\nreturn a + b;\n");
      break;
    default: push_message(app, ChatRole::System, "checkpoint saved · 中文说明 " + std::to_string(i)); break;
  }
}

}  // namespace tolvar::bench_tui
