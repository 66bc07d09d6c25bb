#pragma once

// The result of every governance check, and the shape of a check function.

#include <string>
#include <string_view>

namespace tolvar::governance {

struct Decision {
  std::string message;  // what was found and how to fix it; empty when nothing fired
  std::string clause;   // clause id such as "QK-SEC-009"; empty when nothing fired
  bool fired = false;
  // A finding the check cannot settle from the text alone (code an
  // interpreter runs, a path not known until the command runs): the user
  // confirms it or not. Every caller that cannot ask treats it as a block.
  bool ask = false;

  // Nothing found.
  static Decision pass() { return {}; }

  // A finding under `clause` with `message`.
  static Decision fire(std::string_view clause, std::string message) {
    Decision d;
    d.clause = std::string(clause);
    d.message = std::move(message);
    d.fired = true;
    return d;
  }

  // A finding under `clause` that the user is asked to confirm.
  static Decision confirm(std::string_view clause, std::string message) {
    Decision d = fire(clause, std::move(message));
    d.ask = true;
    return d;
  }
};

// A content check: judges one proposed file (path as the caller gave it, full content).
using CheckFn = Decision (*)(std::string_view path, std::string_view content);

}  // namespace tolvar::governance
