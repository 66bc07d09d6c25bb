#pragma once

// Warnings for the program log. The program's logging set-up installs the
// sink; until then warnings are dropped (they never go to the terminal).

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvar::agent::state {

using LogFields = std::vector<std::pair<std::string, std::string>>;
using WarningSink = std::function<void(std::string_view target, std::string_view message, const LogFields& fields)>;

void log_warning(std::string_view target, std::string_view message, const LogFields& fields = {});

// Replaces the sink; returns the previous one.
WarningSink set_warning_sink(WarningSink sink);

}  // namespace tolvar::agent::state
