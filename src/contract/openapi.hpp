#pragma once

// A contract written out as an OpenAPI 3.1.0 document, as JSON and as YAML.
// Pure functions from an ApiSpec to text; neither touches the file system.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "contract/model.hpp"

namespace tolvar::contract {

// Two-space indented JSON, keys in byte order at every level.
std::string render_openapi_json(const ApiSpec& spec);

// Block-style YAML; paths in byte order, the operations of a path in list order.
std::string render_openapi_yaml(const ApiSpec& spec);

// One entry per scheme the endpoints use ("bearerAuth", "apiKeyAuth", "oauth2",
// "sessionAuth", "otherAuth"), name to scheme object; empty when none is protected.
nlohmann::json security_schemes(const std::vector<ApiEndpoint>& endpoints);

// `text` as a YAML scalar: plain when YAML reads it back as the same string,
// otherwise double-quoted with escapes.
std::string yaml_scalar(std::string_view text);

// Whether YAML would read `text`, unquoted, as something other than a string
// (booleans, null, numbers …).
bool is_yaml_reserved(std::string_view text);

// Appends `object`'s entries in block style, each line indented by `indent` spaces.
void write_yaml_value(std::string& out, const nlohmann::json& object, std::size_t indent);

}  // namespace tolvar::contract
