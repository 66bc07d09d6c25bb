#pragma once

// The texts the offline phase writers fill in when no base produced the
// artifact (slot letters: see offline_templates.cpp).

#include <string_view>

namespace tolvar::agent::phases::templates {

extern const std::string_view kResearchTemplate;
extern const std::string_view kPrdTemplate;
extern const std::string_view kArchitectureTemplate;
extern const std::string_view kUiuxTemplate;
extern const std::string_view kExecutionPlanTemplate;
extern const std::string_view kTaskListTemplate;
extern const std::string_view kFrontendNotesTemplate;

}  // namespace tolvar::agent::phases::templates
