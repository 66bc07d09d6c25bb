#pragma once

// The texts the offline phase writers fill in when no base produced the
// artifact, in each interface language: the documents are written in the
// language the reports beside them use. The texts are files
// (phases/offline/<language>.md, with the pieces every language shares in
// phases/offline/shared.md) linked into the program; slots are marked for
// fill_template (template_fill.hpp): S the slug, R the requirement, K the
// knowledge listing, U an example address of a local dev server.

#include <string_view>

#include "i18n/lang.hpp"

namespace tolvar::agent::phases::templates {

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

// The templates in `lang`, read from the linked texts on first use.
TemplateSet templates_in(i18n::Lang lang);

}  // namespace tolvar::agent::phases::templates
