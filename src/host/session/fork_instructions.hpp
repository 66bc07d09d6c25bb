#pragma once

// What a fresh read-only fork is told in place of the base's own system
// prompt. Such a fork answers one question that states all it needs (a
// review seat's verdict, a recall, a record); the base's coding-agent prompt
// and its full tool list would be resent with every request of the fork and
// tell it nothing the question does not.

namespace tolvar::host::session {

inline constexpr const char* kReadOnlyForkInstructions =
    "You answer one question about a software project, read-only. The question states what you need; read files "
    "of the project with the tools you have only when it asks you to judge them. Change nothing: write no file and "
    "run no command that changes anything. Answer exactly in the form the question asks for.";

}  // namespace tolvar::host::session
