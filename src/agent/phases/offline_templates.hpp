#pragma once

// The texts the offline phase writers fill in when no base produced the
// artifact (slot letters: see offline_templates.cpp), in each interface
// language: the documents are written in the language the reports beside
// them use.

#include <string_view>

#include "i18n/lang.hpp"

namespace tolvar::agent::phases::templates {

extern const std::string_view kResearchTemplate;
extern const std::string_view kPrdTemplate;
extern const std::string_view kArchitectureTemplate;
extern const std::string_view kUiuxTemplate;
extern const std::string_view kExecutionPlanTemplate;
extern const std::string_view kTaskListTemplate;
extern const std::string_view kFrontendNotesTemplate;

namespace zh_cn {
extern const std::string_view kResearchTemplate;
extern const std::string_view kPrdTemplate;
extern const std::string_view kArchitectureTemplate;
extern const std::string_view kUiuxTemplate;
extern const std::string_view kExecutionPlanTemplate;
extern const std::string_view kTaskListTemplate;
extern const std::string_view kFrontendNotesTemplate;
}  // namespace zh_cn

namespace zh_tw {
extern const std::string_view kResearchTemplate;
extern const std::string_view kPrdTemplate;
extern const std::string_view kArchitectureTemplate;
extern const std::string_view kUiuxTemplate;
extern const std::string_view kExecutionPlanTemplate;
extern const std::string_view kTaskListTemplate;
extern const std::string_view kFrontendNotesTemplate;
}  // namespace zh_tw

// One language's set.
struct TemplateSet {
  std::string_view research;
  std::string_view prd;
  std::string_view architecture;
  std::string_view uiux;
  std::string_view execution_plan;
  std::string_view task_list;
  std::string_view frontend_notes;
};

// The templates in `lang`.
TemplateSet templates_in(i18n::Lang lang);

}  // namespace tolvar::agent::phases::templates
