#pragma once

// The clauses of the host document TOLVAR_HOST_SPEC_V1, one row each in
// the order the document defines them, with the section that defines each
// clause and the framework references its evidence maps to.

#include <span>
#include <string_view>
#include <vector>

namespace tolvar::governance {

enum class ClauseLayer { Code, Flow, Artifacts, Evidence, Meta };
enum class ClauseLevel { Must, Should, May };

// "Code", "Flow", "Artifacts", "Evidence", "Meta".
std::string_view clause_layer_name(ClauseLayer layer);
// "Must", "Should", "May".
std::string_view clause_level_name(ClauseLevel level);

struct Clause {
  std::string_view id;
  std::string_view title;    // plain ASCII
  std::string_view section;  // the number of the subsection that defines it, e.g. "3.1"
  ClauseLayer layer;
  ClauseLevel level;
  std::vector<std::string_view> soc2_cc;
  std::vector<std::string_view> iso27001_annex_a;
  std::vector<std::string_view> eu_ai_act_article;
};

// The 32 clauses, in document order.
std::span<const Clause> host_spec_clauses();

}  // namespace tolvar::governance
