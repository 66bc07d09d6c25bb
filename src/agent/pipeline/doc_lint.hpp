#pragma once

// The structural checks of the three core planning documents. Each takes the
// whole document as the base wrote it and returns its issues as short English
// sentences, in rule order (empty when the structure is sound); the review
// loop prints them and sends them back to the base for one repair turn.
//
// Keyword tests run on a copy with only the ASCII letters lower-cased (Chinese
// and every other character unchanged) and are plain substring tests, so a
// word anywhere in the text counts unless a rule says it looks at headings.
// All three are pure.

#include <string>
#include <string_view>
#include <vector>

namespace tolvar::agent::pipeline {

// Product requirements: ordered goal / scope / acceptance sections, target
// users, at least two functional items, non-functional requirements, at least
// two open acceptance checkboxes (dense enough for the functional items) and
// success metrics.
std::vector<std::string> review_prd(std::string_view prd);

// Architecture: API section with content, API table rows, a typed data model,
// auth, tech-stack rationale, error convention and project structure.
std::vector<std::string> lint_architecture_doc(std::string_view doc);

// UI/UX design contract: visual direction, a full token palette, dark mode,
// typography, spacing, one icon library, component states, motion,
// anti-patterns, and no purple gradient.
std::vector<std::string> review_uiux(std::string_view doc);

}  // namespace tolvar::agent::pipeline
