#include "app/commands/skill.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <system_error>

#include <fmt/format.h>

#include "agent/learning/skill_manifest.hpp"
#include "app/helpers.hpp"
#include "app/program_path.hpp"
#include "core/error.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "core/toml_splice.hpp"
#include "i18n/catalog.hpp"
#include "platform/files_below.hpp"
#include "core/paths.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;
using agent::learning::SkillManifest;
namespace {

const fs::path kSkillsDir = fs::path(".tolvar") / "skills";
const fs::path kSkillKnowledgeDir = fs::path("knowledge") / "skills";
const fs::path kRulesFile = fs::path(".tolvar") / "rules.toml";
constexpr std::string_view kInstructionsFile = "CLAUDE.md";

std::string start_marker(std::string_view name) { return fmt::format("<!-- skill:{} -->", name); }
std::string end_marker(std::string_view name) { return fmt::format("<!-- /skill:{} -->", name); }

// The name as a directory: without the one trailing separator it may carry.
std::string directory_name(std::string_view name) {
  if (name.ends_with('/') || name.ends_with('\\')) name.remove_suffix(1);
  return std::string(name);
}

struct TextRead {
  bool missing = false;
  std::optional<std::string> text;  // none when the file exists but is not readable text
  std::string problem;
};

TextRead read_text(const fs::path& path) {
  TextRead result;
  files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome == files::ReadOutcome::Read && text::is_valid_utf8(read.bytes)) {
    result.text = std::move(read.bytes);
  } else if (read.outcome == files::ReadOutcome::Unreadable) {
    result.missing = read.error == ENOENT;
    result.problem = std::strerror(read.error);
  } else {
    result.problem =
        i18n::t(read.outcome == files::ReadOutcome::Read ? "file_error.not_utf8" : "file_error.not_regular");
  }
  return result;
}

// The entry as a path of ordinary names below the package, or none when it
// names anything else (a leading "." component, "..", a root).
std::optional<fs::path> package_relative(std::string_view entry) {
  fs::path relative;
  bool first = true;
  for (const fs::path& part : fs::path(entry)) {
    const std::string& name = part.native();
    if (name == ".") {
      if (first) return std::nullopt;
    } else if (name.empty()) {
      // a trailing separator adds nothing
    } else if (name == ".." || part.has_root_directory() || part.has_root_name()) {
      return std::nullopt;
    } else {
      relative /= part;
    }
    first = false;
  }
  if (relative.empty()) return std::nullopt;
  return relative;
}

enum class SourceKind { Skip, Directory, File };

// A source reached through a symbolic link anywhere below the package, or
// one that cannot be looked at, is skipped: what is copied stays inside it.
SourceKind source_kind(const fs::path& package, const fs::path& relative) {
  fs::path at = package;
  struct stat info {};
  for (const fs::path& part : relative) {
    at /= part;
    if (::lstat(at.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return SourceKind::Skip;
  }
  return S_ISDIR(info.st_mode) ? SourceKind::Directory : SourceKind::File;
}

// Whether a symbolic link stands on the way from `root` to `relative`
// (the last component included): a removal there would reach outside.
bool linked_on_the_way(const fs::path& root, const fs::path& relative) {
  fs::path at = root;
  for (const fs::path& part : relative) {
    at /= part;
    struct stat info {};
    if (::lstat(at.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return true;
  }
  return false;
}

// One knowledge file to copy: where it goes below the project and its bytes.
struct KnowledgeCopy {
  fs::path destination;
  std::string bytes;
};

// Every knowledge file the manifest lists, read before anything is written,
// so that an entry that stops the install stops it with nothing changed.
std::vector<KnowledgeCopy> read_knowledge(const SkillManifest& manifest, const fs::path& package) {
  std::vector<KnowledgeCopy> copies;
  const fs::path destination = kSkillKnowledgeDir / directory_name(manifest.name);
  for (const std::string& entry : manifest.knowledge) {
    if (entry.empty()) continue;
    const std::optional<fs::path> relative = package_relative(entry);
    if (!relative) continue;
    const SourceKind kind = source_kind(package, *relative);
    if (kind == SourceKind::Skip) continue;
    if (kind == SourceKind::Directory) {
      throw Error(i18n::t_args("skill_cmd.knowledge_dir", {entry}));
    }
    const fs::path source = package / *relative;
    files::RegularFileRead read = files::read_regular_file(source, files::LinkPolicy::Refuse);
    if (read.outcome != files::ReadOutcome::Read) {
      const std::string_view why = read.outcome == files::ReadOutcome::NotRegular
                                       ? i18n::t("file_error.not_regular")
                                       : std::string_view(std::strerror(read.error));
      throw Error(i18n::t_args("file_error.cannot_copy", {path_text(source), why}));
    }
    copies.push_back({destination / *relative, std::move(read.bytes)});
  }
  return copies;
}

// What an install has changed so far, taken back unless the install comes
// to its end: a file it replaced gets its old bytes again, a file it created
// is removed, and so is every directory it created. Nothing is followed
// through a symbolic link.
class SkillInstallUndo {
 public:
  explicit SkillInstallUndo(fs::path root) : root_(std::move(root)) {}
  SkillInstallUndo(const SkillInstallUndo&) = delete;
  SkillInstallUndo& operator=(const SkillInstallUndo&) = delete;
  ~SkillInstallUndo() {
    if (!kept_) take_back();
  }

  // Writes `content` to `relative` below the root (`replace`: through a
  // temporary file and a rename), remembering first what was there.
  void write(const fs::path& relative, std::string_view content, bool replace) {
    note_new_directory(relative.parent_path());
    struct stat info {};
    const fs::path path = root_ / relative;
    if (::lstat(path.c_str(), &info) != 0) {
      files_.push_back({relative, std::nullopt});
    } else if (S_ISREG(info.st_mode)) {
      files::RegularFileRead old = files::read_regular_file(path, files::LinkPolicy::Refuse);
      if (old.outcome != files::ReadOutcome::Read)
        throw Error(i18n::t_args("skill_cmd.no_rollback",
                                 {path_text(path), std::strerror(old.error != 0 ? old.error : EINVAL)}));
      files_.push_back({relative, std::move(old.bytes)});
    }
    // Anything else is refused by the write itself and left as it is.
    const std::error_code ec = replace ? platform::replace_file_below(root_, relative, content)
                                       : platform::write_file_below(root_, relative, content);
    if (ec) throw Error(i18n::t_args("file_error.cannot_write", {path_text(path), ec.message()}));
  }

  // The install is complete: everything stays.
  void keep() { kept_ = true; }

 private:
  struct Earlier {
    fs::path relative;
    std::optional<std::string> bytes;  // none: the file did not exist
  };

  // The first directory on the way to `relative_dir` that does not exist yet:
  // the write creates it and everything below it.
  void note_new_directory(const fs::path& relative_dir) {
    fs::path at;
    for (const fs::path& part : relative_dir) {
      at /= part;
      struct stat info {};
      if (::lstat((root_ / at).c_str(), &info) != 0) {
        if (errno == ENOENT) created_dirs_.push_back(at);
        return;
      }
    }
  }

  void take_back() noexcept {
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
      if (it->bytes) (void)platform::replace_file_below(root_, it->relative, *it->bytes);
      else (void)platform::remove_file_below(root_, it->relative);
    }
    for (auto it = created_dirs_.rbegin(); it != created_dirs_.rend(); ++it) {
      std::error_code ignored;
      if (!linked_on_the_way(root_, *it)) fs::remove_all(root_ / *it, ignored);
    }
  }

  fs::path root_;
  std::vector<Earlier> files_;
  std::vector<fs::path> created_dirs_;
  bool kept_ = false;
};

// A line that is the marker itself (blanks around it aside): the prompt
// cannot hold one (see check_prompt_markers), so a mention of a marker inside
// other text never opens or closes a section.
bool is_marker_line(std::string_view line, std::string_view marker) { return text::trim_ascii(line) == marker; }

bool has_prompt_section(std::string_view text, std::string_view name) {
  const std::string start = start_marker(name);
  for (const std::string_view line : text::split_lines(text))
    if (is_marker_line(line, start)) return true;
  return false;
}

// CLAUDE.md with the skill's section appended, or none when the section is
// there already. Throws when CLAUDE.md exists but cannot be read as text.
std::optional<std::string> with_prompt_section(const SkillManifest& manifest, const fs::path& root) {
  const fs::path path = root / kInstructionsFile;
  const TextRead read = read_text(path);
  if (!read.text && !read.missing) {
    throw Error(i18n::t_args("skill_cmd.prompt_unreadable", {path_text(path), read.problem}));
  }
  std::string text = read.text.value_or("");
  if (has_prompt_section(text, manifest.name)) return std::nullopt;
  text += fmt::format("\n{}\n{}\n{}\n", start_marker(manifest.name), manifest.system_prompt, end_marker(manifest.name));
  return text;
}

// CLAUDE.md without the skill's sections: from a line that is the start
// marker to the next line that is the end marker (or to the end of the file
// when that was deleted). Every other line stays, a mention of a marker
// inside other text too.
std::string without_prompt_section(std::string_view text, std::string_view name) {
  const std::string start = start_marker(name);
  const std::string end = end_marker(name);
  std::string out;
  bool dropping = false;
  for (const std::string_view line : text::split_lines(text)) {
    if (!dropping && is_marker_line(line, start)) {
      dropping = true;
    } else if (dropping) {
      dropping = !is_marker_line(line, end);
    } else {
      out.append(line);
      out += '\n';
    }
  }
  return out;
}

// The section's markers must stay the only marker lines of the section: a
// prompt holding one (this skill's end marker would cut the section short on
// removal and leave the rest of the prompt behind) or a name that would break
// the marker's line is refused before anything is written.
void check_prompt_markers(const SkillManifest& manifest) {
  const bool name_fits = manifest.name.find("-->") == std::string::npos &&
                         std::none_of(manifest.name.begin(), manifest.name.end(), [](char c) {
                           return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
                         });
  if (!name_fits) {
    throw Error(i18n::t_args("skill_cmd.bad_marker_name", {text::decode_utf8_lossy(manifest.name)}));
  }
  if (manifest.system_prompt.find("<!-- skill:") != std::string::npos ||
      manifest.system_prompt.find("<!-- /skill:") != std::string::npos) {
    throw Error(i18n::t_args("skill_cmd.prompt_marker", {manifest.name}));
  }
}

std::optional<SkillManifest> read_manifest(const fs::path& path) {
  const TextRead read = read_text(path);
  if (!read.text) return std::nullopt;
  try {
    return agent::learning::parse_skill_manifest(*read.text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

void install(const fs::path& root, const std::optional<std::string>& target, std::ostream& out) {
  if (!target) throw Error(std::string(i18n::t("skill_cmd.dir_required")));
  const fs::path package = *target;
  files::RegularFileRead read = files::read_regular_file(package / "manifest.json", files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) {
    const std::string_view why = read.outcome == files::ReadOutcome::NotRegular
                                     ? i18n::t("file_error.not_regular")
                                     : std::string_view(std::strerror(read.error));
    throw Error(i18n::t_args("skill_cmd.manifest_unreadable", {*target, why}));
  }
  SkillManifest manifest;
  try {
    manifest = agent::learning::parse_skill_manifest(read.bytes);
  } catch (const Error& error) {
    throw Error(i18n::t_args("skill_cmd.manifest_invalid", {error.message()}));
  }
  check_safe_name(manifest.name);
  check_prompt_markers(manifest);

  // Everything is read and checked first; the writes are taken back when one fails.
  const std::vector<KnowledgeCopy> copies = read_knowledge(manifest, package);
  const std::optional<std::string> instructions =
      manifest.system_prompt.empty() ? std::nullopt : with_prompt_section(manifest, root);
  SkillInstallUndo undo(root);
  const fs::path skill_dir = kSkillsDir / directory_name(manifest.name);
  undo.write(skill_dir / "manifest.json", agent::learning::write_skill_manifest(manifest), true);
  for (const KnowledgeCopy& copy : copies) undo.write(copy.destination, copy.bytes, false);
  if (instructions) undo.write(kInstructionsFile, *instructions, true);
  undo.keep();
  reenable_skill_rules(root, manifest.rules);
  const std::size_t copied = copies.size();
  const bool prompt_added = instructions.has_value();

  out << i18n::t_args("skill_cmd.installed", {manifest.name}) << "\n"
      << i18n::t_args("skill_cmd.knowledge_files", {std::to_string(copied)}) << "\n";
  if (!manifest.rules.empty())
    out << i18n::t_args("skill_cmd.rules_declared", {std::to_string(manifest.rules.size())}) << "\n";
  if (prompt_added) out << i18n::t("skill_cmd.prompt_added") << "\n";
}

void list_skills(const fs::path& root, std::ostream& out) {
  std::vector<SkillManifest> skills;
  const fs::path skills_dir = root / kSkillsDir;
  if (DIR* handle = ::opendir(skills_dir.c_str())) {
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(handle)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(handle);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
      if (std::optional<SkillManifest> manifest = read_manifest(skills_dir / name / "manifest.json"))
        skills.push_back(std::move(*manifest));
  }
  std::stable_sort(skills.begin(), skills.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  if (skills.empty()) {
    out << i18n::t("skill_cmd.none") << "\n";
    return;
  }
  out << i18n::t_args("skill_cmd.list_title", {std::to_string(skills.size())}) << "\n";
  for (const SkillManifest& skill : skills)
    out << fmt::format("  \u2022 {} v{} \u2014 {}\n", skill.name, skill.version, skill.description);
}

void remove_skill(const fs::path& root, const std::optional<std::string>& target, std::ostream& out) {
  if (!target) throw Error(std::string(i18n::t("skill_cmd.name_required")));
  const std::string& name = *target;
  check_safe_name(name);
  const fs::path skill_dir = root / kSkillsDir / directory_name(name);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(skill_dir, ec))) throw Error(i18n::t_args("skill_cmd.not_installed", {name}));
  if (linked_on_the_way(root, kSkillsDir / directory_name(name)))
    throw Error(i18n::t_args("skill_cmd.link_on_way", {path_text(skill_dir)}));

  if (const std::optional<SkillManifest> manifest = read_manifest(skill_dir / "manifest.json")) {
    const fs::path knowledge = kSkillKnowledgeDir / directory_name(name);
    std::error_code ignored;
    if (!linked_on_the_way(root, knowledge)) fs::remove_all(root / knowledge, ignored);
    if (!manifest->system_prompt.empty()) {
      const TextRead claude = read_text(root / kInstructionsFile);
      if (claude.text) {
        // A failed clean-up leaves the section for the user to take out.
        (void)platform::replace_file_below(root, kInstructionsFile, without_prompt_section(*claude.text, name));
      }
    }
  }
  fs::remove_all(skill_dir, ec);
  if (ec) throw Error(i18n::t_args("file_error.cannot_remove", {path_text(skill_dir), ec.message()}));
  out << i18n::t_args("skill_cmd.removed", {name}) << "\n";
}

}  // namespace

void check_safe_name(std::string_view name) {
  std::string_view component = name;
  if (component.size() > 1 && (component.ends_with('/') || component.ends_with('\\'))) component.remove_suffix(1);
  const bool drive = component.size() >= 2 && component[1] == ':' &&
                     ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
  const bool ordinary = paths::is_plain_component(component) && !drive;
  if (!ordinary) throw Error(i18n::t_args("skill_cmd.unsafe_name", {name}));
}

void reenable_skill_rules(const fs::path& project_root, const std::vector<std::string>& clause_ids) {
  if (clause_ids.empty()) return;
  const TextRead read = read_text(project_root / kRulesFile);
  if (!read.text) return;
  std::vector<std::string> lowered;
  for (const std::string& id : clause_ids) lowered.push_back(text::to_lower_ascii(id));
  try {
    const toml_splice::Document document(*read.text);
    const std::optional<std::string> edited =
        document.without_array_elements({"disabled", "clauses"}, [&lowered](const toml::node& item) {
          const auto id = item.value<std::string>();
          return id && std::find(lowered.begin(), lowered.end(), text::to_lower_ascii(*id)) != lowered.end();
        });
    // A failed write leaves the rules as they were: the skill still installs.
    if (edited) (void)platform::replace_file_below(project_root, kRulesFile, *edited);
  } catch (const Error&) {
    // Not valid TOML, or an edit that would not be: the file stays as it is.
  }
}

void run_skill(std::string_view action, const std::optional<std::string>& target,
               const std::optional<fs::path>& project_root, std::ostream& out) {
  const fs::path root = project_root_or_cwd(project_root);
  if (action == "install" || action == "add") {
    install(root, target, out);
  } else if (action == "list" || action == "ls") {
    list_skills(root, out);
  } else if (action == "remove" || action == "rm" || action == "uninstall") {
    remove_skill(root, target, out);
  } else {
    throw Error(i18n::t_args("skill_cmd.unknown_action", {action}));
  }
}

}  // namespace tolvar::app::commands
