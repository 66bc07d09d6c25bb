/*
 * Turns request text into a JsonRpcRequest and a reply record into its output line. Replies are
 * built by result_response or error_response and serialised last by response_line; text that
 * read_request turns down can go to unreadable_line_response, which still tries to recover an id.
 * debug_form quotes received text for use inside error messages.
 */
#include "app/mcp/json_rpc.hpp"

#include <utility>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "core/text.hpp"

namespace tolvar::app::mcp {

namespace {

// Indent -1 keeps the value on one line, which the one-message-per-line format depends on. The
// replace handler writes U+FFFD for invalid UTF-8, where the default handler would throw and lose
// the reply.
std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Controls, format characters, surrogates, private use, unassigned code
// points and separators other than the plain space.
bool is_printable(char32_t c) {
  if (c == U' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_GENERAL_OTHER_TYPES:  // unassigned
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::optional<JsonRpcRequest> read_request(std::string_view text) {
  try {
    // A JsonError becomes an empty result; other exceptions pass through to the caller.
    return json::read_document<JsonRpcRequest>(text);
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

JsonRpcResponse result_response(Json id, Json result) {
  return JsonRpcResponse{.id = std::move(id), .outcome = std::move(result)};
}

JsonRpcResponse error_response(Json id, std::int32_t code, std::string message) {
  return JsonRpcResponse{.id = std::move(id), .outcome = JsonRpcError{.code = code, .message = std::move(message)}};
}

Json reply_id(const json::Value& id) { return Json(id); }

JsonRpcResponse unreadable_line_response(std::string_view text) {
  // Example: {"id":7} has no method, so it is no request, yet it parses as an object and gets
  // -32600 with id 7. The text [1] gets -32700 with id null.
  if (const std::optional<json::Value> value = json::parse_value(text); value && value->is_object()) {
    if (const auto it = value->find("id"); it != value->end()) {
      return error_response(reply_id(*it), kInvalidRequest, "Invalid Request");
    }
  }
  return error_response(nullptr, kParseError, "Parse error");
}

std::string response_line(const JsonRpcResponse& response) {
  // The envelope is assembled by hand because a Json object would sort its keys and put "error"
  // and "id" ahead of "jsonrpc".
  std::string line = R"({"jsonrpc":"2.0","id":)";
  line += compact(response.id);
  if (const auto* result = std::get_if<Json>(&response.outcome)) {
    line += R"(,"result":)";
    line += compact(*result);
  } else {
    const auto& error = std::get<JsonRpcError>(response.outcome);
    // The message goes through compact so that its quotes and line feeds are escaped; doubled
    // braces are fmt's form of a literal brace.
    line += fmt::format(R"(,"error":{{"code":{},"message":{}}})", error.code, compact(Json(error.message)));
  }
  line += "}\n";
  return line;
}

std::string debug_form(std::string_view text) {
  // Decoding first means the loop steps through valid UTF-8 only, so start and pos always enclose
  // one whole code point.
  const std::string valid = text::decode_utf8_lossy(text);
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < valid.size()) {
    const std::size_t start = pos;
    const char32_t c = text::next_code_point(valid, pos);
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (is_printable(c))
          out.append(valid, start, pos - start);
        else
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    }
  }
  out += '"';
  return out;
}

}  // namespace tolvar::app::mcp
