/*
 * Keeps named sets of Markdown documents under `knowledge/custom` of a project and records each
 * set's source and file count in `.tolvar/knowledge.json`. `run_knowledge_manage` resolves the
 * project root and hands it to one function per action. `add` and `remove` change the files first
 * and save the registry last, so a failure among the files leaves the registry as it was. `list`
 * reads the registry alone, while `search` walks the directory and does not consult the registry.
 * Refusals and I/O failures leave as `Error`, with nothing printed on `out` by then.
 */
#include "app/commands/knowledge_manage.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "agent/state/words.hpp"
#include "app/helpers.hpp"
#include "app/program_path.hpp"
#include "core/atomic_write.hpp"
#include "core/error.hpp"
#include "core/json/writer.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "platform/files_below.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxSearchResults = 10;

// Kept relative because the `platform::*_below` calls take the root and the path below it
// separately. The local static is built on first use, so it does not depend on the order in which
// globals are initialised.
const fs::path& custom_relative() {
  static const fs::path relative = fs::path("knowledge") / "custom";
  return relative;
}

fs::path registry_path(const fs::path& root) { return root / ".tolvar" / "knowledge.json"; }

// `key` is one of the catalog's "cannot <do> {path}: {reason}" texts.
[[noreturn]] void fail_io(std::string_view key, const fs::path& path, std::error_code ec) {
  throw Error(i18n::t_args(key, {path_text(path), ec.message()}));
}

std::string refusing_link_message(const fs::path& path) {
  return i18n::t_args("knowledge_cmd.link_refused", {path_text(path)});
}

std::string refusing_special_file_message(const fs::path& path) {
  return i18n::t_args("knowledge_cmd.special_refused", {path_text(path)});
}

// The text after the last "." of the last component; none for a name without
// one, for a name whose only "." leads it, and for "..".
std::optional<std::string_view> extension_of(std::string_view file_name) {
  // Without this test the second dot of ".." at index 1 would count and yield an empty extension.
  // A name such as "notes." does yield one: present, but empty.
  if (file_name == "..") return std::nullopt;
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

// The set name without the separators a user may type after it.
std::string_view without_trailing_separators(std::string_view name) {
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  // "docs//" has become "docs" here, while a lone "/" stays, so `validate_knowledge_name` still
  // sees it and refuses it.
  return name;
}

// The last component of the source with its final extension removed, when
// there is one and it is valid UTF-8.
std::optional<std::string> source_stem(const fs::path& source) {
  fs::path last;
  for (const auto& part : source) {
    // Skipping empty and "." parts makes `docs/` and `docs/.` both end in `docs`.
    if (part.empty() || part == ".") continue;
    last = part;
  }
  const std::string name = last.native();
  if (name.empty() || name == ".." || name == "/" || !text::is_valid_utf8(name)) return std::nullopt;
  // Only the last extension goes, for directories too: "guide.v2.md" gives "guide.v2", and a
  // folder "docs.v2" gives "docs". A leading dot starts no extension, so ".notes" stays whole.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// A planted link at `knowledge`, `knowledge/custom` or the set's directory
// would carry our copies (or our removal) somewhere outside the project.
void refuse_linked_set_path(const fs::path& root, std::string_view set_name) {
  // The trailing separator has to go before the check, because `lstat` on `set/` would look at the
  // link's target instead of the link.
  const fs::path set_relative = custom_relative() / std::string(without_trailing_separators(set_name));
  fs::path relative;
  for (const auto& part : set_relative) {
    relative /= part;
    const fs::path path = root / relative;
    struct stat st {};
    // A component that does not exist yet fails `lstat` and passes, so the first `add` in a
    // project gets through. For a set "docs" the loop looks at `knowledge`, `knowledge/custom` and
    // `knowledge/custom/docs`.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      throw Error(i18n::t_args("knowledge_cmd.set_link_refused", {path_text(path)}));
    }
  }
}

// The part of `path` below `base`, or the whole path when it is not below it.
fs::path relative_below(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  auto b = base.begin();
  while (b != base.end() && p != path.end() && *b == *p) {
    ++b;
    ++p;
  }
  if (b != base.end()) return path;
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  return rest;
}

// Copies the regular file `source` to `relative` below the project root; a
// link on the way there or at the destination is never followed.
void copy_into_project(const fs::path& source, const fs::path& root, const fs::path& relative) {
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0) fail_io("file_error.cannot_read", source, {errno, std::generic_category()});
  // Tested separately to give links their own message. The read below refuses links as well, which
  // covers a file swapped for one between the two calls.
  if (S_ISLNK(st.st_mode)) throw Error(refusing_link_message(source));
  files::RegularFileRead read = files::read_regular_file(source, files::LinkPolicy::Refuse);
  if (read.outcome != files::ReadOutcome::Read) {
    // When the read reports no error number, EINVAL stands in, since a zero code would print as
    // success.
    fail_io("file_error.cannot_read", source, {read.error != 0 ? read.error : EINVAL, std::generic_category()});
  }
  if (auto ec = platform::write_file_below(root, relative, read.bytes)) fail_io("file_error.cannot_write", root / relative, ec);
}

// The Markdown files of a directory source, found before anything is copied.
struct DirectoryPlan {
  std::vector<std::pair<fs::path, fs::path>> files;  // the source file, its path below the set
  // Counts only names with an extension, so `README` is left out. This and `skipped_links` serve
  // only to explain a source in which no Markdown file was found.
  std::uint32_t non_markdown = 0;
  std::uint32_t skipped_links = 0;
};

// A FIFO, socket or device under a Markdown name is refused: it is no
// document, and reading one could wait for a writer that never comes.
DirectoryPlan plan_directory(const fs::path& source) {
  DirectoryPlan plan;
  for (const fs::path& path : collect_files(source)) {
    if (!has_md_extension(path)) {
      if (extension_of(path.filename().native())) ++plan.non_markdown;
      continue;
    }
    struct stat st {};
    // A Markdown name whose `lstat` fails, for instance because the file has just vanished, is
    // counted with the links and does not stop the plan.
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
      ++plan.skipped_links;
      continue;
    }
    // One such file refuses the whole source. As planning ends before copying starts, no document
    // has been written by then.
    if (!S_ISREG(st.st_mode)) throw Error(refusing_special_file_message(path));
    plan.files.emplace_back(path, relative_below(path, source));
  }
  return plan;
}

// A failure part-way throws and leaves the files copied so far in place. The caller has not
// touched the registry at that point.
void copy_planned(const DirectoryPlan& plan, const fs::path& root, const fs::path& set_relative) {
  for (const auto& [path, below] : plan.files) {
    const fs::path relative = set_relative / below;
    if (auto ec = platform::create_dirs_below(root, relative.parent_path())) {
      fail_io("file_error.cannot_create", root / relative.parent_path(), ec);
    }
    copy_into_project(path, root, relative);
  }
}

// Compares whole components, so `/work/app2` is not within `/work/app`, although its text begins
// the same way. Parts are compared as text, so both paths must have been made absolute and
// normalised alike.
bool is_within(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

// The source as the user named it may be a link, or sit below one: a folder
// link is never walked (its files could be anyone's), and a source named
// inside the project must really lie inside it.
void refuse_linked_source(const fs::path& root, const fs::path& source, const struct stat& link_info) {
  struct stat target {};
  if (S_ISLNK(link_info.st_mode) && ::stat(source.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    throw Error(i18n::t_args("knowledge_cmd.folder_link_refused", {path_text(source)}));
  }
  std::error_code ec;
  // `lexically_normal` removes `..` by text alone and resolves no links, so this is where the
  // user's spelling places the source. A source named outside the project ends the check two lines
  // further on.
  const fs::path named = fs::absolute(source, ec).lexically_normal();
  const fs::path project = fs::absolute(root, ec).lexically_normal();
  if (ec || !is_within(named, project)) return;
  const fs::path real_source = fs::weakly_canonical(source, ec);
  if (ec) return;
  // The root is resolved too, or a project reached through a link would seem not to contain its
  // own files. With the project `/p` and `/p/docs` linked to `/srv/docs`, the source `/p/docs/a`
  // resolves to `/srv/docs/a`, outside `/p`, and is refused.
  const fs::path real_project = fs::weakly_canonical(root, ec);
  if (ec || is_within(real_source, real_project)) return;
  throw Error(i18n::t_args("knowledge_cmd.leaves_project", {path_text(source), path_text(real_source)}));
}

void add(const fs::path& root, const std::optional<std::string>& target, const std::optional<std::string>& name,
         std::ostream& out) {
  if (!target) throw Error(std::string(i18n::t("knowledge_cmd.source_required")));
  const fs::path source = *target;
  struct stat link_info {};
  struct stat source_info {};
  // `lstat` describes the entry as named and `stat` what it leads to. A link with no target fails
  // the second call and is reported as a missing source.
  if (::lstat(source.c_str(), &link_info) != 0 || ::stat(source.c_str(), &source_info) != 0)
    throw Error(i18n::t_args("knowledge_cmd.source_missing", {*target}));

  // Without a name, `docs/guide.md` becomes the set "guide", and a source with no usable stem,
  // such as `..`, becomes "custom".
  const std::string set_name = name ? *name : source_stem(source).value_or("custom");
  // Must come before a path is built from the name: the link check and the directory creation
  // below rely on it being a single component.
  validate_knowledge_name(set_name);
  refuse_linked_set_path(root, set_name);
  refuse_linked_source(root, source, link_info);

  // Everything that can refuse the source does so before the set's directory is made.
  const bool directory = S_ISDIR(source_info.st_mode);
  if (!directory && !S_ISREG(source_info.st_mode)) throw Error(refusing_special_file_message(source));
  DirectoryPlan plan;
  if (directory) {
    plan = plan_directory(source);
    if (plan.files.empty()) {
      throw Error(i18n::t_args("knowledge_cmd.no_markdown", {*target, std::to_string(plan.non_markdown),
                                                             std::to_string(plan.skipped_links)}));
    }
  } else if (!has_md_extension(source)) {
    throw Error(i18n::t_args("knowledge_cmd.not_markdown", {*target}));
  }

  const fs::path set_relative = custom_relative() / std::string(without_trailing_separators(set_name));
  // Used for messages only; the writes go through `set_relative` below the root.
  const fs::path destination = root / custom_relative() / set_name;
  if (auto create_ec = platform::create_dirs_below(root, set_relative))
    fail_io("file_error.cannot_create", destination, create_ec);

  std::uint64_t copied = 0;
  if (directory) {
    copy_planned(plan, root, set_relative);
    // Holds because `copy_planned` throws on the first file it cannot copy.
    copied = plan.files.size();
  } else {
    copy_into_project(source, root, set_relative / source.filename());
    copied = 1;
  }

  KnowledgeRegistry registry = load_knowledge_registry(root);
  // Adding a name again replaces its source and count. The count is what this call copied, not
  // what the directory holds, since files from an earlier `add` are not cleared.
  registry.entries.insert_or_assign(set_name, KnowledgeEntry{set_name, text::decode_utf8_lossy(*target), copied});
  save_knowledge_registry(registry, root);

  out << i18n::t_args("knowledge_cmd.added", {set_name}) << "\n"
      << i18n::t_args("knowledge_cmd.files_copied", {std::to_string(copied)}) << "\n"
      << fmt::format("  → {}\n", path_text(destination));
}

// The counts shown are those stored by `add`; the directories are not looked at.
void list(const fs::path& root, std::ostream& out) {
  const KnowledgeRegistry registry = load_knowledge_registry(root);
  if (registry.entries.empty()) {
    out << i18n::t("knowledge_cmd.none") << "\n";
    return;
  }
  out << i18n::t_args("knowledge_cmd.list_title", {std::to_string(registry.entries.size())}) << "\n";
  for (const auto& [key, entry] : registry.entries) {
    out << i18n::t_args("knowledge_cmd.list_row", {entry.name, std::to_string(entry.file_count), entry.source})
        << "\n";
  }
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". `term` must not be empty, since
// the search would then find the same position for ever; `search` drops empty words for that
// reason.
std::size_t count_occurrences(std::string_view text, std::string_view term) {
  std::size_t count = 0;
  for (std::size_t at = text.find(term); at != std::string_view::npos; at = text.find(term, at + term.size())) ++count;
  return count;
}

// One file that matched. `score` adds up the occurrences of all the query's terms, and `snippet`
// is the first matching line, cut to 80 characters here and to 60 when printed.
struct SearchResult {
  std::string path;
  std::string snippet;
  std::size_t score = 0;
};

// `terms` must be in lower case already, as only the line is lowered. One term is enough for a
// match, and the line comes back in its original case.
std::string first_matching_line(std::string_view text, const std::vector<std::string>& terms) {
  std::size_t pos = 0;
  while (const std::optional<std::string_view> line = text::next_line(text, pos)) {
    const std::string lowered = text::to_lower_ascii(*line);
    for (const std::string& term : terms) {
      if (lowered.find(term) != std::string::npos) return std::string(text::truncate_chars(*line, 80));
    }
  }
  return {};
}

void search(const fs::path& root, const std::optional<std::string>& target, std::ostream& out) {
  if (!target || target->empty()) throw Error(std::string(i18n::t("knowledge_cmd.query_required")));
  const std::string& query = *target;
  std::vector<SearchResult> results;
  const fs::path custom = root / custom_relative();
  struct stat st {};
  // With no custom directory the results stay empty, which prints the same line as a search
  // without matches.
  if (::stat(custom.c_str(), &st) == 0) {
    std::vector<std::string> terms;
    const std::string lowered_query = text::to_lower_ascii(query);  // the words view into it
    for (const std::string_view word : agent::state::split_ws(lowered_query)) {
      if (!word.empty()) terms.emplace_back(word);
    }
    for (const fs::path& path : collect_files(custom)) {
      if (!has_md_extension(path)) continue;
      // Only what `add` would have copied is read: a planted link or FIFO is passed over.
      files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Refuse);
      if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) continue;
      const std::string lowered = text::to_lower_ascii(read.bytes);
      std::size_t score = 0;
      // Terms match inside words, and a file needs only one of them. For "Rate limit", a text with
      // "rate" three times and "limit" once scores 4, and "separate" counts as a "rate".
      for (const std::string& term : terms) score += count_occurrences(lowered, term);
      if (score == 0) continue;
      results.push_back(SearchResult{path_text(path), first_matching_line(read.bytes, terms), score});
    }
    // Stability keeps files of equal score in the order of `collect_files`, so the same tree gives
    // the same listing.
    std::stable_sort(results.begin(), results.end(),
                     [](const SearchResult& a, const SearchResult& b) { return a.score > b.score; });
    // Cut only after sorting, so the best scores stay. The title below therefore counts the
    // results shown, not all the files that matched.
    if (results.size() > kMaxSearchResults) results.resize(kMaxSearchResults);
  }
  if (results.empty()) {
    out << i18n::t_args("knowledge_cmd.no_matches", {query}) << "\n";
    return;
  }
  out << i18n::t_args("knowledge_cmd.results_title", {query, std::to_string(results.size())}) << "\n";
  for (const SearchResult& r : results) {
    out << fmt::format("  [{:>3}] {} — {}...\n", r.score, r.path, text::truncate_chars(r.snippet, 60));
  }
}

void remove(const fs::path& root, const std::optional<std::string>& target, std::ostream& out) {
  if (!target) throw Error(std::string(i18n::t("knowledge_cmd.name_required")));
  const std::string& set_name = *target;
  // The name becomes part of a path given to `remove_all`, so it must be a plain single component
  // first.
  validate_knowledge_name(set_name);
  KnowledgeRegistry registry = load_knowledge_registry(root);
  const auto entry = registry.entries.find(set_name);
  // Only a registered set can be removed; a directory put under `knowledge/custom` by hand is left
  // alone.
  if (entry == registry.entries.end()) throw Error(i18n::t_args("knowledge_cmd.not_found", {set_name}));
  refuse_linked_set_path(root, set_name);
  const fs::path directory = root / custom_relative() / set_name;
  std::error_code ec;
  // If the directory is already gone, the deletion is skipped and the entry is still dropped.
  if (fs::exists(fs::symlink_status(directory, ec))) {
    fs::remove_all(directory, ec);
    if (ec) fail_io("file_error.cannot_remove", directory, ec);
  }
  // Reached only once the directory is gone. Had the removal failed, the entry would still be
  // there and the command could be run again.
  registry.entries.erase(entry);
  save_knowledge_registry(registry, root);
  out << i18n::t_args("knowledge_cmd.removed", {set_name}) << "\n";
}

}  // namespace

// `target` is the source path for `add`, the query for `search` and the set name for `remove`.
// `name` matters to `add` alone, and `list` uses neither.
void run_knowledge_manage(std::string_view action, const std::optional<std::string>& target,
                          const std::optional<std::string>& name, const std::optional<fs::path>& project_root,
                          std::ostream& out) {
  const fs::path root = project_root_or_cwd(project_root);
  if (action == "add") {
    add(root, target, name, out);
  } else if (action == "list" || action == "ls") {
    list(root, out);
  } else if (action == "search") {
    search(root, target, out);
  } else if (action == "remove" || action == "rm") {
    remove(root, target, out);
  } else {
    throw Error(i18n::t_args("knowledge_cmd.unknown_action", {action}));
  }
}

// A missing, unreadable, non-UTF-8 or malformed registry counts as empty, so the first `add` needs
// no file to start from. The next save then writes a registry holding only the entries known to
// the caller.
KnowledgeRegistry load_knowledge_registry(const fs::path& root) {
  files::RegularFileRead read = files::read_regular_file(registry_path(root), files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return {};
  try {
    return json::read_document<KnowledgeRegistry>(read.bytes);
  } catch (const json::JsonError&) {
    return {};
  }
}

void save_knowledge_registry(const KnowledgeRegistry& registry, const fs::path& root) {
  const fs::path directory = root / ".tolvar";
  std::error_code ec;
  // Reports no error when the directory exists already, so each save can call it.
  fs::create_directories(directory, ec);
  if (ec) fail_io("file_error.cannot_create", directory, ec);
  write_atomic(registry_path(root), json::write_pretty(registry) + "\n");
}

// Accepts only what names one directory directly below `knowledge/custom`. "docs" and "docs/"
// pass, while "a/b", "..", "/" and the empty name are refused.
void validate_knowledge_name(std::string_view name) {
  const std::string_view trimmed = without_trailing_separators(name);
  // Only a letter followed by a colon at the very start counts: "C:notes" is refused, "ab:c" is
  // not.
  const bool drive_prefix = trimmed.size() >= 2 && trimmed[1] == ':' &&
                            ((trimmed[0] >= 'A' && trimmed[0] <= 'Z') || (trimmed[0] >= 'a' && trimmed[0] <= 'z'));
  // A name the registry could not hold as JSON text is refused as well.
  const bool ordinary = !trimmed.empty() && text::is_valid_utf8(trimmed) &&
                        trimmed.find_first_of("/\\") == std::string_view::npos && trimmed != "." && trimmed != ".." &&
                        !drive_prefix;
  if (!ordinary) {
    throw Error(i18n::t_args("knowledge_cmd.unsafe_name", {name}));
  }
}

// Walks depth first in byte order of the names, so `a/z.md` comes before `b.md`. The paths begin
// with `dir` as given. Links are listed but not entered, and FIFOs and other special files are
// listed too, so callers must check the type themselves. A directory that cannot be opened adds
// nothing.
std::vector<fs::path> collect_files(const fs::path& dir) {
  std::vector<fs::path> out;
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return out;
  std::vector<std::pair<std::string, bool>> entries;
  while (const dirent* entry = ::readdir(handle)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    bool is_dir = entry->d_type == DT_DIR;
    // Some file systems do not give the type in the directory entry. The lookup does not follow
    // links, so a link to a directory counts as a plain entry here as well.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      is_dir = ::fstatat(::dirfd(handle), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    // The name is copied because the next `readdir` may overwrite the entry it lies in.
    entries.emplace_back(std::string(entry_name), is_dir);
  }
  ::closedir(handle);
  // `readdir` promises no order, so sorting makes it fixed. The handle is closed before the
  // recursion, so a deep tree holds only one directory open at a time.
  std::sort(entries.begin(), entries.end());
  for (const auto& [entry_name, is_dir] : entries) {
    if (is_dir) {
      std::vector<fs::path> below = collect_files(dir / entry_name);
      out.insert(out.end(), std::make_move_iterator(below.begin()), std::make_move_iterator(below.end()));
    } else {
      out.push_back(dir / entry_name);
    }
  }
  return out;
}

// Letter case does not matter: "NOTES.MD" passes. "a.markdown" does not, nor does a file named
// just ".md", whose leading dot starts no extension.
bool has_md_extension(const fs::path& path) {
  const fs::path name = path.filename();  // the extension views into it
  const auto extension = extension_of(name.native());
  return extension && extension->size() == 2 && text::to_lower_ascii(*extension) == "md";
}

}  // namespace tolvar::app::commands
