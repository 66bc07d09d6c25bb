/*
 * Turns a chat into a JSON document and back, and keeps one document per chat on disk. Saving
 * renders the session into a temporary file and renames it over the previous one; opening one chat
 * and listing them all both go through parse_chat_session. A fault in the conversation fails the
 * whole document, while a faulty transcript item is dropped alone, and restored_transcript builds
 * the rows to show from whatever was kept. Saving reports failure by throwing, the two loaders by
 * leaving the chat out of their result.
 */
#include "tui/app/chat_session.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/json/writer.hpp"
#include "core/paths.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::json {

// A transcript item's body: an object whose one member names the variant.
template <>
struct Codec<tui::MessageBody> {
  static void read(JsonReader& reader, tui::MessageBody& out) {
    if (reader.peek() != Kind::Object) reader.fail_invalid_type("an object naming Text, Tool or Diff");
    reader.begin_object();
    bool first = true;
    std::string key;
    if (!reader.next_key(first, key)) reader.fail("expected one of `Text`, `Tool`, `Diff`");
    if (key == "Text") {
      out = read_value<std::string>(reader);
    } else if (key == "Tool") {
      out = read_value<tui::ToolCall>(reader);
    } else if (key == "Diff") {
      out = read_value<tui::FileDiff>(reader);
    } else {
      reader.fail(fmt::format("unknown variant `{}`, expected one of `Text`, `Tool`, `Diff`", key));
    }
    // A second member such as {"Text": "a", "Tool": {}} is an error, so neither variant wins
    // silently by its position.
    if (reader.next_key(first, key)) reader.fail("a body names exactly one variant");
  }
  static Value write(const tui::MessageBody& body) {
    Value out = Value::object();
    if (const auto* text = std::get_if<std::string>(&body)) out["Text"] = *text;
    else if (const auto* tool = std::get_if<tui::ToolCall>(&body)) out["Tool"] = to_value(*tool);
    else out["Diff"] = to_value(std::get<tui::FileDiff>(body));
    return out;
  }
  // Even a body with an empty text counts as present.
  static bool empty(const tui::MessageBody&) { return false; }
};

}  // namespace tolvar::json

namespace tolvar::tui {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChatPreviewChars = 48;

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The words of `value` joined by one space.
std::string collapse_white_space(std::string_view value) {
  std::string out;
  bool gap = false;
  std::size_t pos = 0;
  while (pos < value.size()) {
    const std::size_t start = pos;
    const char32_t c = text::next_code_point(value, pos);
    if (is_white_space(c)) {
      // The gap is noted only once a word has been written and is output only before the next one,
      // so white space at either end vanishes: "  a \n b " becomes "a b".
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    // Copies the character's own bytes from the input, however many it takes, instead of encoding
    // it again.
    out.append(value.substr(start, pos - start));
  }
  return out;
}

// What the record rules cannot say: a tag is one character, a changed
// stretch a pair.
bool well_formed(const ChatMessage& item) {
  const auto* diff = std::get_if<FileDiff>(&item.kind);
  if (diff == nullptr) return true;
  for (const DiffHunk& hunk : diff->hunks) {
    for (const DiffLine& line : hunk.lines) {
      // One bad tag rejects the whole transcript item, not just its line.
      if (text::char_count(line.tag) != 1 || !text::is_valid_utf8(line.tag)) return false;
      for (const auto& pair : line.changed)
        if (pair.size() != 2) return false;
    }
  }
  return true;
}

// The transcript member, read item by item: an item that breaks a rule is
// dropped alone; no item left (or not an array) reads as none.
std::optional<std::vector<ChatMessage>> read_display(json::JsonReader& reader, std::string_view text) {
  if (reader.peek() != json::Kind::Array) {
    // The value must still be consumed, or the caller's loop would look for the next key in the
    // middle of it.
    reader.skip_value();
    return std::nullopt;
  }
  std::vector<ChatMessage> items;
  reader.begin_array();
  bool first = true;
  while (reader.next_element(first)) {
    (void)reader.peek();
    const std::size_t start = reader.offset();
    // The outer reader steps over the item before its slice is parsed separately, so a wrong type
    // or missing field inside it cannot leave the outer reader halfway through. This call stands
    // outside the try: an error raised here ends the parse of the whole document.
    reader.skip_value();
    try {
      ChatMessage item = json::read_document<ChatMessage>(text.substr(start, reader.offset() - start));
      if (well_formed(item)) items.push_back(std::move(item));
    } catch (const json::JsonError&) {
      // this item only
    }
  }
  // A stored empty array also reads as none, which makes restored_transcript fall back to the
  // messages.
  if (items.empty()) return std::nullopt;
  return items;
}

void write_whole(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  // Tested after the close, so that one check covers a failed open, a short write and a failed
  // final flush.
  if (!out) throw Error(fmt::format("could not write {}", path.string()));
}

}  // namespace

fs::path chat_session_path(const fs::path& project_root, std::string_view id) {
  return project_root / ".tolvar" / "chat" / (std::string(id) + ".json");
}

std::optional<ChatSession> read_chat_session(const fs::path& project_root, std::string_view id) {
  // The id becomes a file name, so it is checked before the path is built; one like "../x" would
  // lead out of the chat directory.
  if (!paths::is_plain_component(id)) return std::nullopt;
  const std::optional<std::string> content = files::read_regular_text(chat_session_path(project_root, id));
  if (!content) return std::nullopt;
  auto parsed = parse_chat_session(*content);
  if (auto* session = std::get_if<ChatSession>(&parsed)) return std::move(*session);
  return std::nullopt;
}

std::variant<ChatSession, std::string> parse_chat_session(std::string_view text) {
  try {
    json::JsonReader reader(text);
    if (reader.peek() != json::Kind::Object) reader.fail_invalid_type("a chat session object");
    ChatSession session;
    bool seen[6] = {};
    // Called before the value is read, so a repeated member fails instead of overwriting the
    // first. The indices follow the order of the branches below; 0 and 4 are the two required
    // members tested after the loop.
    const auto once = [&](int index, const std::string& key) {
      if (seen[index]) reader.fail(fmt::format("duplicate field `{}`", key));
      seen[index] = true;
    };
    reader.begin_object();
    bool first = true;
    std::string key;
    while (reader.next_key(first, key)) {
      if (key == "id") {
        once(0, key);
        json::Codec<std::string>::read(reader, session.id);
      } else if (key == "updated_at") {
        once(1, key);
        json::Codec<std::string>::read(reader, session.updated_at);
      } else if (key == "backend") {
        once(2, key);
        json::Codec<std::string>::read(reader, session.backend);
      } else if (key == "base_session_id") {
        once(3, key);
        json::Codec<std::optional<std::string>>::read(reader, session.base_session_id);
      } else if (key == "messages") {
        once(4, key);
        json::Codec<std::vector<Message>>::read(reader, session.messages);
      } else if (key == "display") {
        once(5, key);
        // The reader's offsets are used to cut items out of `text`, so this must be the same text
        // the reader was built on.
        session.display = read_display(reader, text);
      } else {
        // Members with other names are passed over, so a document carrying extra ones still loads.
        reader.skip_value();
      }
    }
    if (!seen[0]) reader.fail("missing field `id`");
    if (!seen[4]) reader.fail("missing field `messages`");
    reader.finish();
    return session;
  } catch (const json::JsonError& e) {
    return std::string(e.what());
  }
}

std::string render_chat_session(const ChatSession& session) {
  ChatSession written = session;
  if (!written.display) written.display.emplace();  // the writer always writes an array
  return json::write_pretty(written);
}

void save_chat_session(const fs::path& project_root, const ChatSession& session) {
  const fs::path path = chat_session_path(project_root, session.id);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) throw Error(fmt::format("could not create {}: {}", path.parent_path().string(), ec.message()));
  fs::path temporary = path;
  // The temporary file sits beside its target, so the rename stays within one file system and
  // replaces the old document in one step. The process id keeps two running processes from writing
  // to the same temporary file.
  temporary += fmt::format(".tmp-{}", ::getpid());
  write_whole(temporary, render_chat_session(session));
  fs::rename(temporary, path, ec);
  if (ec) {
    // A separate error code for the cleanup, because the message below still needs the one from
    // the rename.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw Error(fmt::format("could not replace {}: {}", path.string(), ec.message()));
  }
}

std::string chat_preview(const std::vector<Message>& messages) {
  const auto user = std::find_if(messages.begin(), messages.end(), [](const Message& m) { return m.role == "user"; });
  if (user == messages.end()) return {};
  const std::string joined = collapse_white_space(user->content);
  // The limit counts characters after collapsing: 48 come back uncut, while 49 become the first 48
  // plus the ellipsis.
  if (text::char_count(joined) <= kChatPreviewChars) return joined;
  return std::string(text::truncate_chars(joined, kChatPreviewChars)) + "…";
}

std::vector<ChatSessionSummary> load_chat_sessions(const fs::path& project_root) {
  std::vector<ChatSessionSummary> out;
  std::error_code ec;
  fs::directory_iterator it(project_root / ".tolvar" / "chat", ec);
  // A project without a chat directory ends up here and gets an empty list.
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // A failure partway through the directory keeps the sessions gathered so far.
    if (ec) break;
    const std::string name = it->path().filename().string();
    const std::size_t dot = name.rfind('.');
    // Only the part after the last dot counts, so a leftover "x.json.tmp-42" has the extension
    // "tmp-42" and is skipped.
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "json") continue;
    const std::optional<std::string> content = files::read_regular_text(it->path());
    if (!content) continue;
    auto parsed = parse_chat_session(*content);
    auto* session = std::get_if<ChatSession>(&parsed);
    if (session == nullptr) continue;
    out.push_back(ChatSessionSummary{session->id, session->updated_at, session->messages.size(),
                                     chat_preview(session->messages)});
  }
  // Times in the fixed-width UTC form sort as plain text in time order. A session without a time
  // holds an empty string and goes last; equal times keep the order of the directory walk.
  std::stable_sort(out.begin(), out.end(),
                   [](const ChatSessionSummary& a, const ChatSessionSummary& b) { return a.updated_at > b.updated_at; });
  return out;
}

std::vector<ChatMessage> restored_transcript(const ChatSession& session, std::string divider) {
  std::vector<ChatMessage> items;
  if (session.display) {
    items = *session.display;
    for (ChatMessage& item : items) {
      if (auto* tool = std::get_if<ToolCall>(&item.kind);
          tool && (tool->status == ToolStatus::Queued || tool->status == ToolStatus::Running))
        tool->status = ToolStatus::Aborted;  // never shown as still running
    }
  } else {
    // Every role other than "user" is shown as the host.
    for (const Message& message : session.messages)
      items.push_back(ChatMessage{message.role == "user" ? ChatRole::You : ChatRole::Host, message.content, false});
  }
  // Trimmed before the divider is added, so the divider is never cut and a full transcript returns
  // 1001 entries.
  if (items.size() > kMaxTranscriptItems)
    items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(kMaxTranscriptItems));
  // The divider leaves here with `unsaved` false; keeping it out of later saves is up to the
  // caller.
  items.push_back(ChatMessage{ChatRole::System, std::move(divider), false});
  return items;
}

}  // namespace tolvar::tui
