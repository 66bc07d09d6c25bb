#pragma once

// Two judgements about a requirement made without asking the base: the kind
// of work it asks for (a whole product, frontend or backend work, a bug fix,
// a refactor, documents only, or a small change), decided by word lists, and
// whether the project needs a backend at all or is a static frontend.

#include <filesystem>
#include <span>
#include <string_view>

#include "agent/quality/task_kind.hpp"

namespace tolvar::agent::quality {

// The seven classes, in code order; the names are also the router's kinds.
using RequirementScale = TaskKind;

// The class of a requirement, on its Unicode lower-cased text: a bug fix,
// then a refactor (each unless the text also names a product build with a
// full-build phrase), documents, a tweak, documentation files, document
// deliverables (these two unless product-build words appear), a simple
// project without product-build words, then the surfaces it names. A text
// that matches no list is `greenfield`. Never fails.
RequirementScale classify_requirement_scale(std::string_view requirement);

// Whether the already lower-cased text holds a phrase such as "build a" or 搭建.
bool has_full_build_phrase(std::string_view lowered);

// Whether the project needs a backend: always unless the requirement is
// light or frontend-only work without product-build words; then when the
// architecture document (`output/<slug>-architecture.md`) names an API, a
// data model, auth or sessions, or one of the first 400 real source files
// is server code. False means a static frontend. Never fails.
bool needs_backend(std::string_view requirement, const std::filesystem::path& root, std::string_view slug);

// Word lists shared with the document-task test: words that name a
// documentation file, a document deliverable, and a real product build.
std::span<const std::string_view> doc_file_words();
std::span<const std::string_view> doc_deliverable_words();
std::span<const std::string_view> product_build_words();

}  // namespace tolvar::agent::quality
