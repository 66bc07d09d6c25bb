#pragma once

// Whether the app to be built calls a language model at run time, which
// vendor the user named, and the prompt block that makes that model a user
// setting rather than the building base's own vendor.

#include <optional>
#include <string>
#include <string_view>

namespace tolvar::agent::state {

bool app_calls_llm_at_runtime(std::string_view requirement);

std::optional<std::string> stated_runtime_model(std::string_view requirement);

// The block, or the empty text when the requirement shows no runtime model.
std::string runtime_model_directive(std::string_view requirement);

}  // namespace tolvar::agent::state
