#include "governance/shell_normalize.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "core/text.hpp"
#include "governance/check_bound.hpp"
#include "governance/scan_util.hpp"
#include "governance/shell_command.hpp"

namespace tolvar::governance {

namespace {

bool is_operator_char(char c) { return c == ';' || c == '&' || c == '|' || c == '(' || c == ')' || c == '<' || c == '>'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads up to `max_digits` digits of `base` at `i`; returns how many were read.
std::size_t read_number(std::string_view s, std::size_t i, int base, std::size_t max_digits, char32_t& value) {
  std::size_t n = 0;
  value = 0;
  while (n < max_digits && i + n < s.size()) {
    const int digit = hex_value(s[i + n]);
    if (digit < 0 || digit >= base) break;
    value = value * static_cast<char32_t>(base) + static_cast<char32_t>(digit);
    ++n;
  }
  return n;
}

// The text with the backslash escapes of $'...', printf and echo -e decoded.
std::string decode_escapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const char e = s[++i];
    char32_t value = 0;
    switch (e) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'e': case 'E': out += '\x1b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case 'c':
        if (i + 1 < s.size()) out += static_cast<char>(s[++i] & 0x1f);
        break;
      case 'x': case 'u': case 'U': {
        const std::size_t n = read_number(s, i + 1, 16, e == 'x' ? 2 : e == 'u' ? 4 : 8, value);
        if (n == 0) {
          (out += '\\') += e;
        } else if (e == 'x') {
          out += static_cast<char>(value);
        } else {
          text::append_utf8(out, value);
        }
        i += n;
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          const std::size_t n = read_number(s, i, 8, 3, value);
          out += static_cast<char>(value);
          i += n - 1;
        } else {
          out += e;  // \\, \', \", \? and unknown escapes keep the character
        }
    }
  }
  return out;
}

// The words a word with unquoted brace lists expands to, as the shell
// expands them before anything else: `a{b,c}d` is `abd acd`, lists nest, and
// a list without a comma stays text. `marks` hold the positions of the
// unquoted `{`, `,` and `}` in `text`. At most kMaxBraceWords words come out.
constexpr std::size_t kMaxBraceWords = 256;
using BraceMarks = std::vector<std::pair<std::size_t, char>>;

void expand_brace_lists(const std::string& text, const BraceMarks& marks, std::vector<std::string>& out,
                        std::size_t& budget) {
  if (budget == 0) return;
  // The leftmost `{` whose matching `}` has a comma at its own level.
  for (std::size_t open = 0; open < marks.size(); ++open) {
    if (marks[open].second != '{') continue;
    int level = 0;
    std::vector<std::size_t> commas;
    std::size_t close = marks.size();
    for (std::size_t k = open + 1; k < marks.size(); ++k) {
      honour_check_bound();
      const char kind = marks[k].second;
      if (kind == '{') {
        ++level;
      } else if (kind == '}') {
        if (level == 0) {
          close = k;
          break;
        }
        --level;
      } else if (level == 0) {
        commas.push_back(k);
      }
    }
    if (close == marks.size() || commas.empty()) continue;
    const std::size_t from = marks[open].first;
    const std::size_t to = marks[close].first;
    const std::string prefix = text.substr(0, from);
    const std::string suffix = text.substr(to + 1);
    commas.push_back(close);
    std::size_t start_mark = open;
    for (std::size_t end_mark : commas) {
      const std::size_t begin = marks[start_mark].first + 1;
      const std::size_t end = marks[end_mark].first;
      std::string word = prefix + text.substr(begin, end - begin) + suffix;
      BraceMarks shifted(marks.begin(), marks.begin() + static_cast<std::ptrdiff_t>(open));
      for (std::size_t k = start_mark + 1; k < end_mark; ++k)
        shifted.emplace_back(marks[k].first - begin + from, marks[k].second);
      for (std::size_t k = close + 1; k < marks.size(); ++k)
        shifted.emplace_back(marks[k].first - (to + 1) + from + (end - begin), marks[k].second);
      expand_brace_lists(word, shifted, out, budget);
      if (budget == 0) return;
      start_mark = end_mark;
    }
    return;
  }
  if (!text.empty()) {  // an unquoted empty result is no word at all
    out.push_back(text);
    --budget;
  }
}

// Builds the words one shell word expands to: usually one, several when an
// unquoted $IFS or an unquoted expansion breaks it, or when it holds brace lists.
class WordBuilder {
 public:
  explicit WordBuilder(std::vector<std::string>& out) : out_(out) {}

  void put(char c) {
    text_ += c;
    started_ = true;
  }
  void put(std::string_view s) {
    text_ += s;
    started_ = true;
  }
  // A character outside quotes: braces and commas may form a brace list.
  void put_unquoted(char c) {
    if (c == '{' || c == '}' || c == ',') marks_.emplace_back(text_.size(), c);
    put(c);
  }
  void mark_quoted() {
    started_ = true;
    quoted_ = true;
  }
  // An unquoted field break ($IFS, or white space in an unquoted expansion):
  // the word ends here and a new one may start.
  void split() {
    finish();
    text_.clear();
    marks_.clear();
  }
  void finish() {
    if (!started_) return;
    started_ = false;
    bool lists = false;
    for (const auto& mark : marks_) lists = lists || mark.second == ',';
    if (!lists) {
      out_.push_back(std::move(text_));
      return;
    }
    std::size_t budget = kMaxBraceWords;
    const std::size_t before = out_.size();
    expand_brace_lists(text_, marks_, out_, budget);
    if (out_.size() == before && !quoted_) return;
    if (out_.size() == before) out_.emplace_back();
  }
  bool quoted() const { return quoted_; }
  // The word being built is an assignment before any command word, where
  // expansions are not split into fields.
  bool in_assignment() const {
    if (!is_assignment_word(text_)) return false;
    for (const std::string& word : out_)
      if (!is_assignment_word(word)) return false;
    return true;
  }

 private:
  std::vector<std::string>& out_;
  std::string text_;
  BraceMarks marks_;
  bool started_ = false;
  bool quoted_ = false;
};

struct PendingHereDoc {
  std::size_t owner = kNoCommand;  // the command it feeds, once that command is complete
  std::string delimiter;
  bool strip_tabs = false;
  bool expands = false;  // unquoted delimiter: the body's substitutions run
};

// The shell variables whose values the line itself sets for certain.
using ShellVariables = std::map<std::string, std::string, std::less<>>;

// The simple command and pipeline being read by one list of commands.
struct ListState {
  ShellCommand current;
  std::vector<std::size_t> current_heredocs;  // indexes in Parser::heredocs_
  std::vector<std::size_t> pipeline;          // stages of the pipeline being read
  std::vector<std::size_t> saved_cwd;         // one per open parenthesis
  std::vector<ShellVariables> saved_variables;  // one per open parenthesis
  std::size_t last_finished = kNoCommand;
  std::size_t pipe_source = kNoCommand;
  bool next_piped = false;
  bool conditional = false;  // the pipeline being read runs only after a `&&` or `||`
};

// What ends a pipeline, for the assignments it makes.
enum class PipelineEnd : std::uint8_t { Sequence, Background, AndOr };

// What one reading of a line shares across the scripts nested in it: the
// files it writes with text it shows (a script written, then run).
struct LineFiles {
  std::map<std::string, std::string, std::less<>> written;  // normalised path text -> content
};

// How a nested script sees the variables of the text that runs it.
enum class VariableScope : std::uint8_t {
  Same,   // eval and `.`: the same shell
  Fresh,  // a new shell (sh -c, a script file): none of the line's own
};

void parse_nested(ShellLine& out, LineFiles& files, std::string_view text, std::size_t depth, std::size_t cwd,
                  ShellVariables* variables);

constexpr std::array<std::string_view, 5> kDeclarations{"export", "declare", "typeset", "local", "readonly"};
constexpr std::array<std::string_view, 6> kCompoundOpeners{"if", "while", "until", "for", "case", "select"};
constexpr std::array<std::string_view, 3> kCompoundClosers{"fi", "done", "esac"};

// What echo or printf prints, escapes decoded; printf's directives take
// the arguments in turn, and the format is used again while arguments remain.
std::string printed_output(const ShellCommand& command) {
  std::size_t from = command.verb_at + 1;
  if (command.verb == "echo") {
    bool newline = true;
    while (from < command.words.size() && command.words[from].size() > 1 && command.words[from][0] == '-' &&
           command.words[from].find_first_not_of("neE", 1) == std::string::npos) {
      newline = newline && command.words[from].find('n') == std::string::npos;
      ++from;
    }
    std::string joined;
    for (std::size_t i = from; i < command.words.size(); ++i) {
      if (i > from) joined += ' ';
      joined += command.words[i];
    }
    std::string out = decode_escapes(joined);
    if (newline) out += '\n';
    return out;
  }
  if (from < command.words.size() && command.words[from] == "--") ++from;
  if (from >= command.words.size()) return {};
  const std::string format = command.words[from];
  std::size_t arg = from + 1;
  std::string out;
  constexpr int kMaxRounds = 64;
  for (int round = 0; round < kMaxRounds; ++round) {
    bool consumed = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
      if (format[i] != '%') {
        const std::size_t next = format.find('%', i);
        out += decode_escapes(std::string_view(format).substr(i, next == std::string::npos ? std::string::npos : next - i));
        if (next == std::string::npos) break;
        i = next - 1;
        continue;
      }
      std::size_t j = i + 1;
      while (j < format.size() && std::string_view("-+ #0123456789.").find(format[j]) != std::string_view::npos) ++j;
      if (j >= format.size()) break;
      if (format[j] == '%') {
        out += '%';
      } else if (arg < command.words.size()) {
        out += format[j] == 'b' ? decode_escapes(command.words[arg]) : command.words[arg];
        ++arg;
        consumed = true;
      }
      i = j;
    }
    if (!consumed || arg >= command.words.size()) break;
  }
  return out;
}


// One pass over one text. Command substitutions in the same text are read by
// the same parser one level deeper; scripts that are words (sh -c, eval ...)
// get a parser of their own.
class Parser {
 public:
  Parser(std::string_view text, std::size_t depth, std::size_t cwd, ShellLine& out, LineFiles& files,
         ShellVariables& variables)
      : s_(text), depth_(depth), cwd_(cwd), out_(out), files_(files), variables_(&variables) {}

  void run() {
    parse_list(false);
    read_heredocs();
  }

  // Reads the substitutions of a here-document body whose delimiter was not quoted.
  void scan_expansions() {
    std::vector<std::string> discard;
    WordBuilder w(discard);
    double_quoted(w, '\0');
  }

  // Records a command that is already split into words (find's -exec).
  void commit_words(std::vector<std::string> words) {
    ShellCommand command;
    command.words = std::move(words);
    commit(std::move(command));
  }

 private:
  char peek(std::size_t ahead) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

  // Bytes of the blank at `at` (0 when there is none): space, tab, CR, VT,
  // FF and the other Unicode white space except the line feed.
  std::size_t blank_at(std::size_t at) const {
    const char c = s_[at];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') return 1;
    if (static_cast<unsigned char>(c) < 0x80) return 0;
    std::size_t next = at;
    return detail::is_white_space(detail::decode_at(s_, next)) ? next - at : 0;
  }

  void skip_blanks() {
    while (i_ < s_.size()) {
      if (s_[i_] == '\\' && peek(1) == '\n') {
        i_ += 2;
        continue;
      }
      const std::size_t n = blank_at(i_);
      if (n == 0) return;
      i_ += n;
    }
  }

  void parse_list(bool closes_substitution) {
    ListState st;
    while (true) {
      honour_check_bound();
      skip_blanks();
      if (i_ >= s_.size()) break;
      const char c = s_[i_];
      if (c == '#') {
        const std::size_t eol = s_.find('\n', i_);
        i_ = eol == std::string_view::npos ? s_.size() : eol;
      } else if (c == '\n') {
        ++i_;
        end_pipeline(st, PipelineEnd::Sequence);
        read_heredocs();
      } else if (c == ';') {
        ++i_;
        end_pipeline(st, PipelineEnd::Sequence);
      } else if (c == '&' && peek(1) != '>') {
        const bool and_list = peek(1) == '&';
        i_ += and_list ? 2 : 1;
        end_pipeline(st, and_list ? PipelineEnd::AndOr : PipelineEnd::Background);
      } else if (c == '|') {
        if (peek(1) == '|') {
          i_ += 2;
          end_pipeline(st, PipelineEnd::AndOr);
        } else {
          i_ += peek(1) == '&' ? 2 : 1;
          pipe(st);
        }
      } else if (c == '(') {
        ++i_;
        finish_current(st);
        st.saved_cwd.push_back(cwd_);
        st.saved_variables.push_back(*variables_);
      } else if (c == ')') {
        ++i_;
        if (!st.saved_cwd.empty()) {
          finish_current(st);
          cwd_ = st.saved_cwd.back();
          st.saved_cwd.pop_back();
          *variables_ = std::move(st.saved_variables.back());
          st.saved_variables.pop_back();
        } else if (closes_substitution) {
          break;
        } else {
          end_pipeline(st, PipelineEnd::Sequence);
        }
      } else if ((c == '<' || c == '>') && peek(1) == '(') {
        i_ += 2;
        command_substitution();
        st.current.words.emplace_back(kProcessSubstituted);
      } else if (c == '<' || c == '>' || c == '&' || starts_numbered_redirect()) {
        redirect(st);
      } else {
        read_word(st.current.words);
      }
    }
    end_pipeline(st, PipelineEnd::Sequence);
  }

  bool starts_numbered_redirect() const {
    std::size_t j = i_;
    while (j < s_.size() && is_digit(s_[j])) ++j;
    return j > i_ && j < s_.size() && (s_[j] == '<' || s_[j] == '>');
  }

  void pipe(ListState& st) {
    finish_current(st);
    st.pipe_source = st.last_finished;
    st.next_piped = true;
  }

  void end_pipeline(ListState& st, PipelineEnd end) {
    finish_current(st);
    const std::vector<std::size_t> stages = std::move(st.pipeline);
    st.pipeline.clear();
    st.pipe_source = kNoCommand;
    st.next_piped = false;
    // Only a lone command that surely runs in this shell sets a variable for
    // what follows; anywhere else (a pipeline stage, a background job, after
    // `&&`, inside a compound command or a subshell) its value is unknown.
    const bool certain = stages.size() == 1 && end != PipelineEnd::Background && !st.conditional;
    for (std::size_t stage : stages) record_variables(stage, certain);
    st.conditional = end == PipelineEnd::AndOr;
    for (std::size_t stage : stages) feed_pipeline_stage(stage);
  }

  // The variables a finished command sets, unsets or leaves unknown.
  void record_variables(std::size_t index, bool certain) {
    const ShellCommand& command = out_.commands[index];
    certain = certain && compound_depth_ == 0 && !in_subshell_.contains(index);
    std::vector<std::string_view> assignments;
    std::vector<std::string_view> unknown;
    if (command.verb_at == command.words.size()) {
      for (const std::string& word : command.words) {
        if (is_assignment_word(word)) {
          assignments.push_back(word);
        } else {
          certain = false;  // behind a reserved word (`then x=1`)
        }
      }
    } else if (detail::one_of(std::string_view(command.verb), kDeclarations)) {
      for (std::size_t i = command.verb_at + 1; i < command.words.size(); ++i)
        if (is_assignment_word(command.words[i])) assignments.push_back(command.words[i]);
    } else if (command.verb == "unset" || command.verb == "read" || command.verb == "for" ||
               command.verb == "select" || command.verb == "mapfile" || command.verb == "readarray" ||
               command.verb == "getopts") {
      for (std::size_t i = command.verb_at + 1; i < command.words.size(); ++i)
        if (!command.words[i].starts_with('-')) unknown.push_back(command.words[i]);
    }
    for (std::string_view name : unknown) variables_->erase(std::string(name));
    for (std::string_view word : assignments) {
      const std::size_t eq = word.find('=');
      const bool append = eq > 0 && word[eq - 1] == '+';
      const std::string name(word.substr(0, append ? eq - 1 : eq));
      const auto known = variables_->find(name);
      if (!certain || (append && known == variables_->end())) {
        variables_->erase(name);
      } else if (append) {
        known->second += word.substr(eq + 1);
      } else {
        (*variables_)[name] = std::string(word.substr(eq + 1));
      }
    }
  }

  void finish_current(ListState& st) {
    if (st.current.words.empty() && st.current.redirects.empty()) return;
    if (st.next_piped) {
      st.current.piped = true;
      st.current.pipe_from = st.pipe_source;
    }
    st.next_piped = false;
    const bool subshell = !st.saved_cwd.empty();
    const std::size_t index = commit(std::exchange(st.current, ShellCommand{}));
    if (subshell) in_subshell_.insert(index);
    for (std::size_t h : st.current_heredocs) heredocs_[h].owner = index;
    st.current_heredocs.clear();
    st.pipeline.push_back(index);
    st.last_finished = index;
  }

  std::size_t commit(ShellCommand command) {
    command.depth = depth_;
    command.cwd = cwd_;
    command.verb_at = real_command_start(command.words);
    if (command.verb_at < command.words.size())
      command.verb = detail::lower(path_base_name(command.words[command.verb_at]));
    if (auto dir = wrapper_directory(command)) command.cwd = out_.dirs.enter(out_.dirs.walk(cwd_, *dir));
    const std::size_t index = out_.commands.size();
    if (command.pipe_from != kNoCommand) out_.commands[command.pipe_from].pipe_to = index;
    count_compound_words(command);
    out_.commands.push_back(std::move(command));
    remember_printed_file(index);
    follow(index);
    return index;
  }

  // How deep the line stands in if/while/for/case bodies and brace groups.
  void count_compound_words(const ShellCommand& command) {
    for (std::size_t i = 0; i < command.words.size() && i <= command.verb_at; ++i) {
      const std::string_view word = command.words[i];
      if (detail::one_of(word, kCompoundOpeners) || word == "{") ++compound_depth_;
      if ((detail::one_of(word, kCompoundClosers) || word == "}") && compound_depth_ > 0) --compound_depth_;
      if (is_assignment_word(word)) continue;
      if (word != "!" && word != "{" && word != "then" && word != "do" && word != "else" && word != "elif") break;
    }
  }

  // The key under which a file a command names is remembered.
  std::string file_key(std::size_t cwd, std::string_view path) const {
    return out_.dirs.text(out_.dirs.walk(cwd, path));
  }

  void remember_file(std::size_t cwd, std::string_view path, std::string content, bool append) {
    std::string& stored = files_.written[file_key(cwd, path)];
    if (append) {
      stored += content;
    } else {
      stored = std::move(content);
    }
  }

  // echo and printf writing their text into a file.
  void remember_printed_file(std::size_t index) {
    const ShellCommand& command = out_.commands[index];
    if (command.verb != "echo" && command.verb != "printf") return;
    for (const Redirect& r : command.redirects)
      if (r.kind == RedirectKind::Write || r.kind == RedirectKind::Append)
        remember_file(command.cwd, r.target, printed_output(command), r.kind == RedirectKind::Append);
  }

  // The text of a file this line wrote and the command now runs as a
  // script: a shell given the file, `.`/`source`, or the file run by its path.
  std::optional<std::string> written_script(const ShellCommand& command, bool& same_shell) const {
    if (command.verb_at >= command.words.size()) return std::nullopt;
    std::string_view path;
    same_shell = false;
    const ShellScript script = shell_script(command);
    if (script.source == ScriptSource::File) {
      path = command.words[script.word];
    } else if (command.verb == "." || command.verb == "source") {
      if (command.verb_at + 1 >= command.words.size()) return std::nullopt;
      path = command.words[command.verb_at + 1];
      same_shell = true;
    } else if (command.words[command.verb_at].find('/') != std::string::npos) {
      path = command.words[command.verb_at];
    } else if (is_interpreter(command.verb)) {
      const auto operands = command_operands(command, command.verb_at + 1, "");
      if (operands.empty()) return std::nullopt;
      path = operands.front();
    } else {
      return std::nullopt;
    }
    const auto found = files_.written.find(file_key(command.cwd, path));
    if (found == files_.written.end()) return std::nullopt;
    return found->second;
  }

  // What a complete command changes or runs besides itself.
  void follow(std::size_t index) {
    const std::string verb = out_.commands[index].verb;
    if (verb == "cd" || verb == "pushd" || verb == "popd") change_directory(index);
    const ShellScript script = shell_script(out_.commands[index]);
    if (script.source == ScriptSource::Argument) nested(out_.commands[index].words[script.word], VariableScope::Fresh);
    if (verb == "eval") nested(words_after_verb(out_.commands[index]), VariableScope::Same);
    if (auto split = env_split_script(out_.commands[index])) nested(*split, VariableScope::Fresh);
    if (auto find = find_call(out_.commands[index])) run_find_commands(index, find->exec_commands);
    bool same_shell = false;
    if (auto script_text = written_script(out_.commands[index], same_shell)) {
      if (is_interpreter(verb)) {
        append_input(out_.commands[index], *script_text);  // not shell: read as the program's data
      } else {
        const std::size_t saved = cwd_;
        cwd_ = out_.commands[index].cwd;
        nested(std::move(*script_text), same_shell ? VariableScope::Same : VariableScope::Fresh);
        cwd_ = saved;
      }
    }
  }

  static void append_input(ShellCommand& command, std::string_view text) {
    if (!command.input.empty()) command.input += '\n';
    command.input += text;
  }

  // The commands of find's -exec and -ok actions, one level deeper.
  void run_find_commands(std::size_t index, const std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
    if (ranges.empty()) return;
    if (depth_ + 1 > kMaxShellDepth) {
      mark_too_deep(words_after_verb(out_.commands[index]));
      return;
    }
    for (auto [begin, end] : ranges) {
      const auto& words = out_.commands[index].words;
      std::vector<std::string> inner(words.begin() + static_cast<std::ptrdiff_t>(begin),
                                     words.begin() + static_cast<std::ptrdiff_t>(end));
      ShellVariables none;
      Parser(std::string_view(), depth_ + 1, cwd_, out_, files_, none).commit_words(std::move(inner));
    }
  }

  static std::string words_after_verb(const ShellCommand& command) {
    std::string joined;
    for (std::size_t i = command.verb_at + 1; i < command.words.size(); ++i) {
      if (!joined.empty()) joined += ' ';
      joined += command.words[i];
    }
    return joined;
  }

  void change_directory(std::size_t index) {
    const ShellCommand& command = out_.commands[index];
    if (command.verb == "popd") {
      cwd_ = DirTable::kStart;
      return;
    }
    const std::vector<std::string_view> args = command_operands(command, command.verb_at + 1, "");
    if (args.empty()) {
      cwd_ = command.verb == "cd" ? DirTable::kHome : DirTable::kStart;
    } else if (args.front() == "-") {
      cwd_ = DirTable::kStart;
    } else {
      cwd_ = out_.dirs.enter(out_.dirs.walk(cwd_, args.front()));
    }
  }

  // A script that runs one level deeper. The text is copied first: it may
  // live in a command that the nested parse moves.
  void nested(std::string script, VariableScope scope) {
    if (scope == VariableScope::Fresh) {
      parse_nested(out_, files_, script, depth_ + 1, cwd_, nullptr);
      return;
    }
    // eval and `.` run in this shell, but whether they run at all is known
    // only once their command is placed in its list: a variable they change
    // becomes unknown here.
    ShellVariables inner = *variables_;
    parse_nested(out_, files_, script, depth_ + 1, cwd_, &inner);
    for (auto it = variables_->begin(); it != variables_->end();) {
      const auto same = inner.find(it->first);
      it = same == inner.end() || same->second != it->second ? variables_->erase(it) : std::next(it);
    }
  }

  void mark_too_deep(std::string text) {
    out_.opaque.push_back(std::move(text));
    out_.too_deep = true;
  }

  // Here-strings, and echo or printf output piped into a shell, once the
  // whole pipeline is known.
  void feed_pipeline_stage(std::size_t stage) {
    for (std::size_t r = 0; r < out_.commands[stage].redirects.size(); ++r) {
      const Redirect& redirect = out_.commands[stage].redirects[r];
      if (redirect.kind == RedirectKind::HereString) feed_stdin(stage, std::string(redirect.target), false);
    }
    add_xargs_items(stage);
    const ShellCommand& command = out_.commands[stage];
    if (command.pipe_from == kNoCommand) return;
    const ShellCommand& source = out_.commands[command.pipe_from];
    if (source.verb != "echo" && source.verb != "printf") return;
    if (shell_script(command).source == ScriptSource::Stdin) {
      nested(printed_output(source), VariableScope::Fresh);
    } else {
      remember_passed_file(stage, printed_output(source));  // `echo ... | tee f`
    }
  }

  // xargs runs its command with the items it reads appended: the words
  // printed into it by echo or printf become the command's last words.
  void add_xargs_items(std::size_t stage) {
    ShellCommand& command = out_.commands[stage];
    if (command.pipe_from == kNoCommand || command.verb_at >= command.words.size()) return;
    bool under_xargs = false;
    for (std::size_t i = 0; i < command.verb_at; ++i)
      under_xargs = under_xargs || detail::lower(path_base_name(command.words[i])) == "xargs";
    const ShellCommand& source = out_.commands[command.pipe_from];
    if (!under_xargs || (source.verb != "echo" && source.verb != "printf")) return;
    const std::string items = printed_output(source);
    std::vector<std::string> words;
    WordBuilder w(words);
    put_fields(w, items);
    w.finish();
    for (std::string& word : words) command.words.push_back(std::move(word));
  }

  // Text that a command reads on standard input: a script when a shell reads
  // it (directly or through a plain `cat`), data otherwise.
  void feed_stdin(std::size_t owner, std::string text, bool expands) {
    if (owner == kNoCommand) return;
    std::size_t consumer = owner;
    const ShellCommand& first = out_.commands[owner];
    if (first.verb == "cat" && first.pipe_to != kNoCommand &&
        command_operands(first, first.verb_at + 1, "").empty())
      consumer = first.pipe_to;
    if (shell_script(out_.commands[consumer]).source == ScriptSource::Stdin) {
      parse_nested(out_, files_, text, out_.commands[consumer].depth + 1, out_.commands[consumer].cwd, nullptr);
      return;
    }
    if (expands) Parser(text, depth_, cwd_, out_, files_, *variables_).scan_expansions();
    remember_passed_file(owner, text);
    append_input(out_.commands[owner], text);
  }

  // cat and tee writing the text they read into files.
  void remember_passed_file(std::size_t owner, const std::string& text) {
    const ShellCommand& command = out_.commands[owner];
    if (command.verb == "cat" && command_operands(command, command.verb_at + 1, "").empty()) {
      for (const Redirect& r : command.redirects)
        if (r.kind == RedirectKind::Write || r.kind == RedirectKind::Append)
          remember_file(command.cwd, r.target, text, r.kind == RedirectKind::Append);
    } else if (command.verb == "tee") {
      const bool append = std::find(command.words.begin(), command.words.end(), "-a") != command.words.end();
      for (std::string_view path : command_operands(command, command.verb_at + 1, ""))
        remember_file(command.cwd, path, text, append);
    }
  }

  // Reads the bodies of the here-documents opened since the last line feed.
  // The list only grows, so the indexes a command holds stay valid even when
  // a line feed inside one of its substitutions reads the bodies early.
  void read_heredocs() {
    while (heredocs_read_ < heredocs_.size()) {
      const std::size_t k = heredocs_read_++;
      std::string body(heredoc_body(heredocs_[k]));
      feed_stdin(heredocs_[k].owner, std::move(body), heredocs_[k].expands);
    }
  }

  std::string_view heredoc_body(const PendingHereDoc& doc) {
    const std::size_t start = i_;
    while (i_ < s_.size()) {
      honour_check_bound();
      const std::size_t eol = s_.find('\n', i_);
      const std::size_t line_end = eol == std::string_view::npos ? s_.size() : eol;
      std::string_view line = s_.substr(i_, line_end - i_);
      if (doc.strip_tabs) line.remove_prefix(std::min(line.find_first_not_of('\t'), line.size()));
      if (line.ends_with('\r')) line.remove_suffix(1);
      const std::size_t body_end = i_;
      i_ = eol == std::string_view::npos ? s_.size() : eol + 1;
      if (line == doc.delimiter) return s_.substr(start, body_end - start);
    }
    return s_.substr(start);
  }

  void redirect(ListState& st) {
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    Redirect r;
    bool maybe_duplicate = false;
    bool heredoc = false;
    bool strip_tabs = false;
    const char c = s_[i_];
    if (c == '&') {  // &> and &>>
      r.kind = peek(2) == '>' ? RedirectKind::Append : RedirectKind::Write;
      i_ += r.kind == RedirectKind::Append ? 3 : 2;
    } else if (c == '>') {
      const char next = peek(1);
      r.kind = next == '>' ? RedirectKind::Append : RedirectKind::Write;
      maybe_duplicate = next == '&';
      i_ += next == '>' || next == '|' || next == '&' ? 2 : 1;
    } else if (peek(1) == '<' && peek(2) == '<') {
      r.kind = RedirectKind::HereString;
      i_ += 3;
    } else if (peek(1) == '<') {
      r.kind = RedirectKind::HereDoc;
      heredoc = true;
      strip_tabs = peek(2) == '-';
      i_ += strip_tabs ? 3 : 2;
    } else {
      const char next = peek(1);
      r.kind = next == '>' ? RedirectKind::ReadWrite : next == '&' ? RedirectKind::Duplicate : RedirectKind::Read;
      i_ += next == '>' || next == '&' ? 2 : 1;
    }
    skip_blanks();
    if (i_ >= s_.size() || s_[i_] == '\n' || is_operator_char(s_[i_])) return;
    std::vector<std::string> words;
    const bool quoted = read_word(words);
    for (std::size_t k = 0; k < words.size(); ++k) (k == 0 ? r.target : (r.target += ' ')) += words[k];
    if (maybe_duplicate && (r.target == "-" || r.target.find_first_not_of("0123456789") == std::string::npos))
      r.kind = RedirectKind::Duplicate;
    if (heredoc) {
      st.current_heredocs.push_back(heredocs_.size());
      heredocs_.push_back({kNoCommand, r.target, strip_tabs, !quoted});
    }
    st.current.redirects.push_back(std::move(r));
  }

  // Reads one shell word into `words`; true when any part of it was quoted.
  bool read_word(std::vector<std::string>& words) {
    WordBuilder w(words);
    while (i_ < s_.size()) {
      honour_check_bound();
      const char c = s_[i_];
      if (c == '\n' || is_operator_char(c) || blank_at(i_) > 0) break;
      switch (c) {
        case '\\': escaped(w); break;
        case '\'': single_quoted(w); break;
        case '"':
          ++i_;
          double_quoted(w, '"');
          break;
        case '`': backquoted(w, false); break;
        case '$': dollar(w, false); break;
        case '{': case '}': case ',':
          w.put_unquoted(c);
          ++i_;
          break;
        default:
          w.put(c);
          ++i_;
      }
    }
    w.finish();
    return w.quoted();
  }

  void escaped(WordBuilder& w) {
    if (i_ + 1 >= s_.size()) {
      w.put('\\');
      ++i_;
      return;
    }
    if (s_[i_ + 1] != '\n') w.put(s_[i_ + 1]);
    w.mark_quoted();
    i_ += 2;
  }

  void single_quoted(WordBuilder& w) {
    ++i_;
    std::size_t end = s_.find('\'', i_);
    if (end == std::string_view::npos) end = s_.size();
    w.put(s_.substr(i_, end - i_));
    w.mark_quoted();
    i_ = std::min(end + 1, s_.size());
  }

  // Inside double quotes up to `terminator` ('\0': to the end of the text,
  // for here-document bodies).
  void double_quoted(WordBuilder& w, char terminator) {
    w.mark_quoted();
    while (i_ < s_.size()) {
      honour_check_bound();
      const char c = s_[i_];
      if (terminator != '\0' && c == terminator) {
        ++i_;
        return;
      }
      if (c == '\\') {
        const char next = peek(1);
        if (next == '$' || next == '`' || next == '"' || next == '\\' || next == '\n') {
          if (next != '\n') w.put(next);
          i_ += 2;
        } else {
          w.put('\\');
          ++i_;
        }
      } else if (c == '`') {
        backquoted(w, true);
      } else if (c == '$') {
        dollar(w, true);
      } else {
        w.put(c);
        ++i_;
      }
    }
  }

  void backquoted(WordBuilder& w, bool quoted) {
    ++i_;
    std::string inner;
    while (i_ < s_.size() && s_[i_] != '`') {
      const char next = peek(1);
      if (s_[i_] == '\\' && (next == '`' || next == '\\' || next == '$')) {
        inner += next;
        i_ += 2;
      } else {
        inner += s_[i_++];
      }
    }
    if (i_ < s_.size()) ++i_;
    const std::size_t first = out_.commands.size();
    ShellVariables copy = *variables_;  // a subshell: it sees the variables, its own changes stay inside
    parse_nested(out_, files_, inner, depth_ + 1, cwd_, &copy);
    put_value(w, substituted_text(first), quoted);
  }

  // What a substitution whose commands start at `first` prints: the working
  // directory when it only runs `pwd`, the text of a lone echo or printf
  // (trailing line feeds dropped), an unknown text otherwise.
  std::string substituted_text(std::size_t first) const {
    std::size_t found = kNoCommand;
    for (std::size_t i = first; i < out_.commands.size(); ++i) {
      if (out_.commands[i].depth != depth_ + 1) continue;
      if (found != kNoCommand) return std::string(kSubstituted);
      found = i;
    }
    if (found == kNoCommand) return std::string(kSubstituted);
    const ShellCommand& command = out_.commands[found];
    if (!command.redirects.empty() || command.piped || command.pipe_to != kNoCommand)
      return std::string(kSubstituted);
    if (command.verb == "pwd" && command.words.size() == 1) return "$PWD";
    if (command.verb != "echo" && command.verb != "printf") return std::string(kSubstituted);
    std::string text = printed_output(command);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // An expansion's value put into the word: inside double quotes (or as the
  // value of an assignment) as it is, elsewhere split into fields at white space.
  static void put_value(WordBuilder& w, std::string_view value, bool quoted) {
    if (quoted || w.in_assignment()) {
      w.put(value);
      return;
    }
    put_fields(w, value);
  }

  static void put_fields(WordBuilder& w, std::string_view value) {
    for (char c : value) {
      if (c == ' ' || c == '\t' || c == '\n') {
        w.split();
      } else {
        w.put(c);
      }
    }
  }

  std::optional<std::string> variable(std::string_view name) const {
    const auto found = variables_->find(name);
    if (found == variables_->end()) return std::nullopt;
    return found->second;
  }

  void dollar(WordBuilder& w, bool quoted) {
    ++i_;
    if (i_ >= s_.size()) {
      w.put('$');
      return;
    }
    const char c = s_[i_];
    if (c == '(') {
      ++i_;
      if (peek(0) == '(') {  // arithmetic: only its command substitutions run
        ++i_;
        scan_to_closing('(', ')', 2);
        w.put(kSubstituted);
      } else {
        const std::size_t first = out_.commands.size();
        command_substitution();
        put_value(w, substituted_text(first), quoted);
      }
    } else if (c == '{') {
      ++i_;
      braced_parameter(w, quoted);
    } else if (c == '\'' && !quoted) {
      ansi_c_quoted(w);
    } else if (c == '"' && !quoted) {
      ++i_;
      double_quoted(w, '"');
    } else if (is_name_start(c)) {
      const std::size_t start = i_;
      while (i_ < s_.size() && is_name_char(s_[i_])) ++i_;
      const std::string_view name = s_.substr(start, i_ - start);
      if (name == "IFS") {
        field_break(w, quoted);
      } else if (const auto value = variable(name)) {
        put_value(w, *value, quoted);
      } else {
        w.put('$');
        w.put(name);
      }
    } else if ((c >= '1' && c <= '9') || c == '@' || c == '*') {
      ++i_;  // positional parameters are empty on a command line of its own
      if (quoted) w.mark_quoted();
    } else if (c == '$' || c == '?' || c == '!' || c == '#' || c == '-' || c == '0') {
      w.put('$');
      w.put(c);
      ++i_;
    } else {
      w.put('$');
    }
  }

  // $IFS splits an unquoted word; inside double quotes it is white space that
  // a shell reading the text later will split at.
  static void field_break(WordBuilder& w, bool quoted) {
    if (quoted) {
      w.put(' ');
    } else {
      w.split();
    }
  }

  void braced_parameter(WordBuilder& w, bool quoted) {
    const std::size_t start = i_;
    if (i_ < s_.size() && (is_name_start(s_[i_]) || is_digit(s_[i_]))) {
      while (i_ < s_.size() && is_name_char(s_[i_])) ++i_;
    } else if (i_ < s_.size() && s_[i_] != '}') {
      ++i_;  // a special parameter such as ${@} or ${#}
    }
    const std::string_view name = s_.substr(start, i_ - start);
    const bool positional = !name.empty() && (is_digit(name[0]) || name == "@" || name == "*");
    if (peek(0) == '}') {
      ++i_;
      if (name == "IFS") {
        field_break(w, quoted);
      } else if (positional) {
        if (quoted) w.mark_quoted();
      } else if (const auto value = variable(name)) {
        put_value(w, *value, quoted);
      } else {
        w.put("${");
        w.put(name);
        w.put('}');
      }
      return;
    }
    scan_to_closing('{', '}', 1);  // ${IFS%?}, ${x:-...}: the value is unknown, but substitutions inside run
    if (name == "IFS") {
      field_break(w, quoted);
    } else {
      w.put(kSubstituted);
    }
  }

  void ansi_c_quoted(WordBuilder& w) {
    ++i_;
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] != '\'') i_ += s_[i_] == '\\' ? 2 : 1;
    const std::size_t end = std::min(i_, s_.size());
    w.put(decode_escapes(s_.substr(start, end - start)));
    w.mark_quoted();
    i_ = std::min(end + 1, s_.size());
  }

  void command_substitution() {
    if (depth_ + 1 > kMaxShellDepth) {
      const std::size_t start = i_;
      skipping_ = true;  // nothing inside is read as a command
      scan_to_closing('(', ')', 1);
      skipping_ = false;
      const std::size_t end = i_ > start && s_[i_ - 1] == ')' ? i_ - 1 : i_;
      mark_too_deep(std::string(s_.substr(start, end - start)));
      return;
    }
    const std::size_t saved_cwd = cwd_;
    const ShellVariables saved_variables = *variables_;
    const std::size_t saved_compound = compound_depth_;
    ++depth_;
    parse_list(true);
    --depth_;
    cwd_ = saved_cwd;
    *variables_ = saved_variables;
    compound_depth_ = saved_compound;
  }

  // Moves past the bracket that closes `open_levels` open ones, reading the
  // command substitutions on the way as commands.
  void scan_to_closing(char open, char close, int open_levels) {
    int level = open_levels;
    std::vector<std::string> discard;
    WordBuilder w(discard);
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '\\') {
        i_ += 2;
      } else if (c == '\'') {
        const std::size_t end = s_.find('\'', i_ + 1);
        i_ = end == std::string_view::npos ? s_.size() : end + 1;
      } else if (c == '$' && peek(1) == '(' && peek(2) != '(' && !skipping_) {
        i_ += 2;
        command_substitution();
      } else if (c == '`' && !skipping_) {
        backquoted(w, true);
      } else {
        ++i_;
        if (c == open) ++level;
        if (c == close && --level == 0) return;
      }
    }
    i_ = std::min(i_, s_.size());
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t depth_;
  std::size_t cwd_;
  ShellLine& out_;
  LineFiles& files_;
  ShellVariables* variables_;
  std::set<std::size_t> in_subshell_;            // commands read inside parentheses
  std::size_t compound_depth_ = 0;
  std::vector<PendingHereDoc> heredocs_;
  std::size_t heredocs_read_ = 0;
  bool skipping_ = false;
};

void parse_nested(ShellLine& out, LineFiles& files, std::string_view text, std::size_t depth, std::size_t cwd,
                  ShellVariables* variables) {
  if (depth > kMaxShellDepth) {
    out.opaque.emplace_back(text);
    out.too_deep = true;
    return;
  }
  ShellVariables fresh;
  Parser(text, depth, cwd, out, files, variables != nullptr ? *variables : fresh).run();
}

}  // namespace

ShellLine normalize_shell_line(std::string_view line) {
  ShellLine out;
  // One command per separator at most on the line itself: reserving that
  // many saves moving every command again each time the list grows.
  std::size_t separators = 0;
  for (char c : line) separators += c == ';' || c == '\n' || c == '|' || c == '&';
  out.commands.reserve(separators + 1);
  LineFiles files;
  ShellVariables variables;
  Parser(line, 0, DirTable::kStart, out, files, variables).run();
  return out;
}

}  // namespace tolvar::governance
