#pragma once

// Data model, design tokens and acceptance criteria pulled out of the three
// planning documents by a small Markdown reader, written to
// `.tolvar/contracts/derived-contracts.json`.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvar::agent::state {

struct DataModelEntity {
  std::string name;
  std::vector<std::string> fields;
  bool operator==(const DataModelEntity&) const = default;
};

struct DerivedContracts {
  std::vector<DataModelEntity> data_model;
  std::vector<std::pair<std::string, std::string>> design_tokens;
  std::vector<std::string> acceptance;
  bool operator==(const DerivedContracts&) const = default;
};

std::filesystem::path derived_contracts_path(const std::filesystem::path& root);

// Reads `output/<slug>-{architecture,uiux,prd}.md` (slug sanitized), writes
// the file, returns the value. Never fails.
DerivedContracts derive_typed_contracts(const std::filesystem::path& root, std::string_view slug);

// The file text: two-space pretty JSON, no trailing line break.
std::string render_derived_contracts(const DerivedContracts& contracts);

// `output/<sanitized slug>-<kind>.md`, or the empty text when unreadable.
std::string read_output_doc(const std::filesystem::path& root, std::string_view slug, std::string_view kind);

std::optional<std::vector<std::string_view>> section_lines(std::string_view document,
                                                           std::span<const std::string_view> keywords);

std::optional<std::string> list_item_text(std::string_view line);

std::optional<std::pair<std::string_view, std::string_view>> split_key_value(std::string_view text,
                                                                             bool allow_equals);

std::string_view leading_ascii_digits(std::string_view text);

}  // namespace tolvar::agent::state
