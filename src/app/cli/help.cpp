/*
 * Builds help as plain strings from the command definitions, taking the wording from the i18n
 * catalog and falling back to the definition's English. render_root_help and
 * render_subcommand_help turn commands and arguments into Rows, lay the rows out beside or below
 * their names, and let assemble join the finished blocks with blank lines. The inline layout
 * measures names in terminal columns rather than bytes, so wide characters do not shift the help
 * column. The argument specs, the usage line and the cli_text lookups also serve the parser's
 * error messages.
 */
#include "app/cli/help.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/defs_common.hpp"
#include "app/cli/display_width.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::app::cli {

namespace {

// Blanks before a help text that stands below its argument, on its first line and on the lines
// after it.
constexpr std::size_t kLongIndent = 10;

// A name as a part of a catalog key: keys spell words with '_' ("mcp_manage").
std::string help_key_part(std::string_view name) {
  std::string part(name);
  std::replace(part.begin(), part.end(), '-', '_');
  return part;
}

// Decides how joined lines meet, not how many columns they take; column counts come from
// display_width.
bool is_wide(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
}

// Walks back over UTF-8 continuation bytes (10xxxxxx) to the lead byte and decodes from there. For
// the three bytes E4 B8 AD, `start` goes 3, 2, 1, and the extra step below puts it on E4 at 0.
char32_t last_code_point(std::string_view text) {
  std::size_t start = text.size();
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
  if (start > 0) --start;
  std::size_t at = start;
  // Empty text has no code point to decode, so it yields U+0000, which counts as not wide.
  return text.empty() ? U'\0' : text::next_code_point(text, at);
}

char32_t first_code_point(std::string_view text) {
  std::size_t at = 0;
  return text.empty() ? U'\0' : text::next_code_point(text, at);
}

// Both ranges lie inside those of is_wide, so needs_space has to test just the wide one of its two
// characters.
bool is_chinese_punctuation(char32_t c) { return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF60); }

// Whether the break between `before` and `after` stood for a space: Chinese
// text runs on without one, Latin text keeps it, and where the two meet the
// space stays unless Chinese punctuation takes its place.
bool needs_space(char32_t before, char32_t after) {
  if (is_wide(before) && is_wide(after)) return false;
  if (!is_wide(before) && !is_wide(after)) return true;
  // Exactly one side is wide here. "中" before "A" keeps the space; "。" before "A" drops it, since
  // the full-width mark brings its own gap.
  return !is_chinese_punctuation(is_wide(before) ? before : after);
}

// A long text of a Chinese catalog as the terminal should wrap it: the
// lines of a paragraph joined into one (a space kept only where Latin text
// meets the break), so no break is left where the English text had one.
// Blank lines, indented lines and list items keep their own rows.
std::string paragraphs_for_language(std::string text) {
  const i18n::Lang lang = i18n::current_lang();
  if (lang != i18n::Lang::ZhCn && lang != i18n::Lang::ZhTw) return text;
  std::vector<std::string> lines;
  // Splits at each '\n' and keeps empty pieces, so "a\n" gives "a" and "" and the final newline
  // survives the rejoining below.
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.emplace_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const auto stands_alone = [](std::string_view line) {
    return line.empty() || line.front() == ' ' || line.starts_with("- ") || line.starts_with("· ");
  };
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      // A line that stands alone keeps the break on both of its sides, so text after a list item
      // is not pulled into that item. "甲\n乙\n\n丙" becomes "甲乙\n\n丙": the first break goes, the
      // blank line stays.
      const bool join = !stands_alone(lines[i - 1]) && !stands_alone(lines[i]);
      if (!join) {
        out += '\n';
      } else if (needs_space(last_code_point(lines[i - 1]), first_code_point(lines[i]))) {
        out += ' ';
      }
    }
    out += lines[i];
  }
  return out;
}

std::string about_text(const CommandDef& command) {
  return cli_text("cli.about." + help_key_part(command.name), command.about);
}

// Most commands share the default `--project-root` help: one text in the
// catalogs serves them all; any other help is the command's own.
std::string arg_help_text(std::string_view command, const ArgDef& arg, HelpForm form) {
  // An argument without a long help falls through to its short one, so the long form still
  // describes it.
  if (form == HelpForm::Long && !arg.long_help.empty()) {
    return cli_text("cli.arg_long." + help_key_part(command) + "." + std::string(arg.id), arg.long_help);
  }
  if (arg.help.empty()) return {};
  // Matched by the help's text: a command that words its `--project-root` help differently gets a
  // key of its own below.
  if (arg.help == kProjectRootHelp) return cli_text("cli.arg.project_root", arg.help);
  return cli_text("cli.arg." + help_key_part(command) + "." + std::string(arg.id), arg.help);
}

std::string value_help_text(const PossibleValue& value) {
  return cli_text("cli.value." + help_key_part(value.name), value.help);
}

std::string help_flag_text(std::string_view key, std::string_view english) {
  return cli_text("cli.flag." + std::string(key), english);
}

// One row of an "Arguments:" or "Options:" section.
struct Row {
  std::string lead = {};  // "-h, " or four blanks for options; empty for positionals
  std::string spec = {};  // "--slug <SLUG>", "<PATH>"
  std::string help = {};
  std::vector<std::string> trailers = {};  // "[default: x]", "[aliases: --host]", "[possible values: ...]"
  // Points into the command's definition, which must outlive the row; render_rows_below reads it
  // to decide whether to list values.
  const ArgDef* arg = nullptr;        // null for the automatic flags
};

// Covers the kind whose values come from backend_values(); a positional's own `choices` are not
// looked at here.
bool has_possible_values(const ArgDef& arg) { return arg.kind == ValueKind::BaseId; }

// Possible values count as long text even without a long help, because the long form explains each
// value and the short form just names them.
bool long_help_exists(const CommandDef& command) {
  if (!command.long_about.empty()) return true;
  return std::any_of(command.args.begin(), command.args.end(),
                     [](const ArgDef& a) { return !a.long_help.empty() || has_possible_values(a); });
}

std::string positional_spec(const ArgDef& arg) {
  const std::string name = value_name_of(arg);
  // The dots say that the argument repeats: the parser keeps adding words to a TextList
  // positional.
  if (arg.kind == ValueKind::TextList) return "[" + name + "]...";
  return arg.required ? "<" + name + ">" : "[" + name + "]";
}

std::string option_spec(const ArgDef& arg) {
  std::string spec = "--" + long_name_of(arg);
  if (arg.kind != ValueKind::Switch) spec += " <" + value_name_of(arg) + ">";
  return spec;
}

std::string joined_values() {
  std::string out;
  for (const PossibleValue& v : backend_values()) {
    if (!out.empty()) out += ", ";
    out += v.name;
  }
  return out;
}

std::string quoted_default(std::string_view value) {
  // An empty default, or one holding white space, is shown quoted so that it stays readable.
  if (!value.empty() && value.find_first_of(" \t\n") == std::string_view::npos) return std::string(value);
  return "\"" + std::string(value) + "\"";
}

// Gathers what the help says about one argument. The form decides which help text is used and
// whether the possible values are named in a trailer; the default and the alias appear in both
// forms.
Row row_for(std::string_view command, const ArgDef& arg, HelpForm form) {
  Row row;
  row.arg = &arg;
  if (arg.positional) {
    row.spec = positional_spec(arg);
  } else {
    // Four blanks are as wide as "-h, ", so long names line up with those of the automatic flags.
    row.lead = "    ";
    row.spec = option_spec(arg);
  }
  row.help = arg_help_text(command, arg, form);
  if (arg.default_value) {
    row.trailers.push_back(cli_text_args("cli.label.default", "[default: {}]", {quoted_default(*arg.default_value)}));
  }
  if (!arg.visible_alias.empty()) {
    row.trailers.push_back(cli_text_args("cli.label.aliases", "[aliases: {}]", {"--" + std::string(arg.visible_alias)}));
  }
  // Left out of the long form, where render_rows_below gives the values a list of their own;
  // adding them here too would print them twice.
  if (has_possible_values(arg) && form == HelpForm::Short) {
    row.trailers.push_back(cli_text_args("cli.label.possible_values", "[possible values: {}]", {joined_values()}));
  }
  return row;
}

// The catalog key of a root-help section's heading.
std::string_view help_group_key(HelpGroup group) {
  // With no default case, a compiler that warns about unhandled enumerators can point here when a
  // group is added. A new group also needs a place in kGroups in render_root_help, or its commands
  // are not listed.
  switch (group) {
    case HelpGroup::Run: return "cli.group.run";
    case HelpGroup::Workspace: return "cli.group.workspace";
    case HelpGroup::Ship: return "cli.group.ship";
    case HelpGroup::Learn: return "cli.group.learn";
    case HelpGroup::Maintain: return "cli.group.maintain";
    case HelpGroup::Integration: return "cli.group.integration";
  }
  return {};
}

// These two hints point at each other's form, so they suit commands whose two forms differ;
// render_subcommand_help uses a plain text for the others.
std::string short_hint() { return help_flag_text("help_short", "Print help (see more with '--help')"); }
std::string long_hint() { return help_flag_text("help_long", "Print help (see a summary with '-h')"); }

Row flag_row(std::string_view short_flag, std::string_view long_flag, std::string_view help) {
  Row row;
  row.lead = std::string(short_flag) + ", ";
  row.spec = std::string(long_flag);
  row.help = std::string(help);
  return row;
}

std::string trailers_text(const Row& row) {
  std::string out;
  for (const std::string& t : row.trailers) {
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

// Appends `text`, indenting every line after the first by `indent` blanks
// (blank lines stay empty).
void append_indented(std::string& out, std::string_view text, std::size_t indent) {
  std::size_t start = 0;
  bool first = true;
  // The `<=` gives the empty line after a final newline its turn: for "a\n", `start` is 2 on the
  // second pass, equal to the size, and the newline is written. Empty text passes once and adds
  // nothing.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (!first) {
      out += '\n';
      if (!line.empty()) out.append(indent, ' ');
    }
    out += line;
    first = false;
    start = end + 1;
  }
}

// `min_width`: the help column starts no earlier than after a spec this wide.
std::string render_rows_inline(const std::vector<Row>& rows, std::size_t min_width = 0) {
  // Measures the rows before any is written, since the widest one sets the column for the whole
  // section.
  std::size_t longest = min_width;
  for (const Row& r : rows) longest = std::max(longest, display_width(r.lead) + display_width(r.spec));
  // Two blanks of margin, the widest lead and spec, then a gap of two. With "    --slug <SLUG>"
  // (17 columns) as the widest, help starts after 21 columns, and "-h, --help" (10 columns) is
  // padded with 21 - 2 - 10 = 9 blanks.
  const std::size_t column = 2 + longest + 2;
  std::string out;
  for (const Row& r : rows) {
    if (!out.empty()) out += '\n';
    out += "  " + r.lead + r.spec;
    std::string help = r.help;
    const std::string trailers = trailers_text(r);
    // Trailers follow the help on its last line, or take its place when there is none. This comes
    // before the emptiness check so that a row with just a default still shows it.
    if (!trailers.empty()) help += (help.empty() ? "" : " ") + trailers;
    if (help.empty()) continue;
    // The unsigned subtraction cannot wrap: `longest` is at least this row's width, which leaves
    // two blanks or more.
    out.append(column - 2 - display_width(r.lead) - display_width(r.spec), ' ');
    append_indented(out, help, column);
  }
  return out;
}

// The roomier layout of the long form: the help, the trailers and the value list each start after
// a blank line or on a new row, so names need no shared column.
std::string render_rows_below(const std::vector<Row>& rows) {
  std::string out;
  const std::string indent(kLongIndent, ' ');
  for (const Row& r : rows) {
    if (!out.empty()) out += "\n\n";
    out += "  " + r.lead + r.spec;
    if (!r.help.empty()) {
      out += '\n' + indent;
      append_indented(out, r.help, kLongIndent);
    }
    const std::string trailers = trailers_text(r);
    if (!trailers.empty()) out += "\n\n" + indent + trailers;
    if (r.arg != nullptr && has_possible_values(*r.arg)) {
      std::size_t longest = 0;
      // Measured in bytes, unlike the inline layout, so the value names have to be ASCII for their
      // helps to line up. A 4-byte name beside a 6-byte one gets 6 - 4 + 1 = 3 blanks after its
      // colon.
      for (const PossibleValue& v : backend_values()) longest = std::max(longest, v.name.size());
      out += "\n\n" + indent + cli_text("cli.possible_values", "Possible values:");
      for (const PossibleValue& v : backend_values()) {
        out += '\n' + indent + "- " + std::string(v.name) + ":";
        out.append(longest - v.name.size() + 1, ' ');
        out += value_help_text(v);
      }
    }
  }
  return out;
}

// A section's heading line, its colon the reader's.
std::string heading_line(std::string_view heading) {
  return cli_text_args("cli.label.heading", "{}:", {heading}) + "\n";
}

std::string render_section(std::string_view heading, const std::vector<Row>& rows, bool below) {
  return heading_line(heading) + (below ? render_rows_below(rows) : render_rows_inline(rows));
}

std::string options_heading() { return cli_text("cli.label.options", "Options"); }

std::string usage_block(const RootDef& root, const CommandDef* command) {
  return cli_text_args("cli.label.usage", "Usage: {}", {usage_of(root, command)});
}

// The "EXAMPLES:" block with its heading and comments in the interface
// language; the command lines stay as they are typed. The n-th example's
// comment is `cli.example.<command>.<n>`, counted from 1.
std::string help_examples_block(const CommandDef& command) {
  if (command.examples.empty()) return {};
  std::vector<std::string> comments;
  // The comments are complete before `shown` is built and live until examples_block returns, so an
  // Example that merely views its comment stays valid.
  comments.reserve(command.examples.size());
  for (std::size_t i = 0; i < command.examples.size(); ++i) {
    const Example& e = command.examples[i];
    // An example without a comment still takes an entry, which keeps the index in step with the
    // examples and the catalog numbers.
    comments.push_back(e.comment.empty() ? std::string()
                                         : cli_text("cli.example." + help_key_part(command.name) + "." +
                                                         std::to_string(i + 1),
                                                     e.comment));
  }
  std::vector<Example> shown;
  shown.reserve(command.examples.size());
  for (std::size_t i = 0; i < command.examples.size(); ++i) {
    const Example& e = command.examples[i];
    // Traditional Chinese may show a command line of its own, for instance with a translated
    // argument; an example without one shows the common command.
    const bool traditional = i18n::current_lang() == i18n::Lang::ZhTw && !e.command_zh_tw.empty();
    shown.push_back(Example{.command = traditional ? e.command_zh_tw : e.command, .comment = comments[i]});
  }
  const std::string heading = cli_text_args("cli.label.heading", "{}:", {cli_text("cli.label.examples", "EXAMPLES")});
  return examples_block(heading, shown, command.examples_comment_column);
}

// Empty blocks are skipped before the separator is added, so callers can pass a missing section as
// an empty string without leaving a double gap. The result ends with one added newline.
std::string assemble(const std::vector<std::string>& blocks) {
  std::string out;
  for (const std::string& b : blocks) {
    if (b.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += b;
  }
  out += '\n';
  return out;
}

}  // namespace

// An empty catalog text counts as missing. The result is a copy, so the key may be a temporary
// string, as it is in many calls here.
std::string cli_text(std::string_view key, std::string_view english) {
  const std::string_view text = i18n::t(key);
  return std::string(text.empty() ? english : text);
}

// The arguments may be views of temporary strings: those live until the caller's whole expression
// ends, and by then the filled text has been returned as a string.
std::string cli_text_args(std::string_view key, std::string_view english, std::initializer_list<std::string_view> args) {
  const std::string_view text = i18n::t(key);
  return i18n::fill_placeholders(text.empty() ? english : text, std::span<const std::string_view>(args.begin(), args.size()));
}

std::string display_arg(const ArgDef& arg) {
  return arg.positional ? positional_spec(arg) : option_spec(arg);
}

std::string usage_of(const RootDef& root, const CommandDef* command) {
  if (command == nullptr) return std::string(root.name) + " [COMMAND]";
  std::string usage = std::string(root.name) + " " + std::string(command->name);
  // Counts declared options; the automatic `-h` alone does not bring up "[OPTIONS]". Positionals
  // follow in definition order, the order in which the parser fills them.
  const bool has_options =
      std::any_of(command->args.begin(), command->args.end(), [](const ArgDef& a) { return !a.positional; });
  if (has_options) usage += " [OPTIONS]";
  for (const ArgDef& a : command->args) {
    if (a.positional) usage += " " + positional_spec(a);
  }
  return usage;
}

std::string render_root_help(const RootDef& root, HelpForm form) {
  // One section per group, in the groups' order; the names share one column
  // across the sections so the abouts line up down the whole list.
  constexpr std::array kGroups{HelpGroup::Run,   HelpGroup::Workspace, HelpGroup::Ship,
                               HelpGroup::Learn, HelpGroup::Maintain,  HelpGroup::Integration};
  // Runs parallel to kGroups: sections[g] holds the rows of kGroups[g]. Rows are gathered first
  // and rendered in a second loop, because the shared column needs the widest name of all the
  // sections.
  std::vector<std::vector<Row>> sections(kGroups.size());
  std::size_t longest = 0;
  for (std::size_t g = 0; g < kGroups.size(); ++g) {
    // The parser handles `help` itself rather than looking it up among the subcommands, so its row
    // is added by hand, ahead of the group's commands.
    if (kGroups[g] == HelpGroup::Learn) {
      const std::string help =
          help_flag_text("help_command", "Print this message or the help of the given subcommand(s)");
      sections[g].push_back(Row{.spec = "help", .help = help});
    }
    for (const CommandDef& c : root.subcommands) {
      if (c.hidden || c.group != kGroups[g]) continue;
      sections[g].push_back(Row{.spec = std::string(c.name), .help = about_text(c)});
    }
    for (const Row& r : sections[g]) longest = std::max(longest, display_width(r.spec));
  }
  std::vector<std::string> blocks;
  const bool long_form = form == HelpForm::Long;
  blocks.push_back(long_form ? paragraphs_for_language(cli_text("cli.root_long_about", root.long_about))
                             : cli_text("cli.about_root", root.about));
  blocks.push_back(usage_block(root, nullptr));
  for (std::size_t g = 0; g < kGroups.size(); ++g) {
    // A group whose commands are all hidden, or that has none, gets no heading.
    if (sections[g].empty()) continue;
    const std::string title = cli_text(std::string(help_group_key(kGroups[g])), help_group_title(kGroups[g]));
    // The shared `longest` acts as the minimum width, so a section of short names still starts its
    // abouts in the common column.
    blocks.push_back(heading_line(title) + render_rows_inline(sections[g], longest));
  }
  const std::vector<Row> options = {
      flag_row("-h", "--help", long_form ? long_hint() : short_hint()),
      flag_row("-V", "--version", help_flag_text("version", "Print version")),
  };
  blocks.push_back(render_section(options_heading(), options, long_form));
  return assemble(blocks);
}

std::string render_subcommand_help(const RootDef& root, const CommandDef& command, HelpForm form) {
  // Without long text both flags give the same page, so the form drops to short before any row is
  // built, and the help flag's own text below does not promise more.
  const bool has_long = long_help_exists(command);
  if (!has_long) form = HelpForm::Short;
  const bool long_form = form == HelpForm::Long;

  std::vector<Row> positionals;
  std::vector<Row> options;
  for (const ArgDef& a : command.args) {
    (a.positional ? positionals : options).push_back(row_for(command.name, a, form));
  }
  options.push_back(flag_row("-h", "--help",
                             !has_long ? help_flag_text("help_plain", "Print help")
                                       : (long_form ? long_hint() : short_hint())));

  // A long about the catalogs do not hold stays in English.
  const std::string about =
      long_form && !command.long_about.empty()
          ? paragraphs_for_language(cli_text("cli.long_about." + help_key_part(command.name), command.long_about))
          : about_text(command);
  // Positionals and examples may be missing and then come as empty strings, which assemble drops.
  // The options section is present even for a command without options, since it holds the help
  // flag.
  return assemble({
      about,
      usage_block(root, &command),
      positionals.empty() ? std::string()
                          : render_section(cli_text("cli.label.arguments", "Arguments"), positionals, long_form),
      render_section(options_heading(), options, long_form),
      help_examples_block(command),
  });
}

}  // namespace tolvar::app::cli
