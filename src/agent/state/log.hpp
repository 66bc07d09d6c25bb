#pragma once

// Warnings of the agent's state code, with key=value fields. They go to the
// program log; a test can divert them to a sink of its own.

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
