#pragma once

// The user's own review seats: Markdown files in the project's
// `.tolvar/agents` directory, each with an optional front matter naming the
// agent, its review focus and the review points it sits at, and a body that
// is its methodology. A custom seat reviews through its own lens with a
// generic prompt built from its file. Loading never fails: a file that cannot
// be used is skipped without a message and the others still load.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/state/continuous.hpp"
#include "agent/team/critic.hpp"

namespace tolvar::agent::team {

using ReviewNode = state::ReviewNode;

// One custom seat; immutable once loaded. It always has a focus or a
// methodology, and an id and a label that are not empty.
struct CustomAgent {
  std::string id;           // slug of the label, else of the file stem
  std::string label;        // the name as written (trimmed), else the file stem
  std::string focus;        // the review focus of the front matter, trimmed
  std::string methodology;  // the body after the front matter, trimmed
  std::vector<ReviewNode> stages;  // where it reviews, no repeats; empty: everywhere

  bool reviews_at(ReviewNode node) const;
  bool operator==(const CustomAgent&) const = default;
};

// "Accessibility Auditor!" → "accessibility-auditor": ASCII letters
// (lower-cased) and digits and other Unicode letters and numbers are kept,
// every run of anything else becomes one "-", none leading or trailing.
std::string agent_slug(std::string_view text);

// The agent of one file's text, its stem naming it when the front matter does
// not; none when it has no usable id or neither focus nor methodology.
std::optional<CustomAgent> parse_custom_agent(std::string_view stem, std::string_view text);

// Every usable agent of `.tolvar/agents` (that directory only, `*.md` files,
// in byte order of their names), whatever its stages.
std::vector<CustomAgent> read_custom_agents(const std::filesystem::path& project_root);

// The custom seats that review at `node`, in file order.
ReviewTeam load_custom_agents(const std::filesystem::path& project_root, ReviewNode node);

// The generic review seat of an agent: its name is the agent's id and the
// label appears only inside its system prompt.
std::unique_ptr<RoleCritic> make_custom_critic(CustomAgent agent);

}  // namespace tolvar::agent::team
