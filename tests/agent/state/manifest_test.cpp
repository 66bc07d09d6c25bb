/*
 * Covers the workspace manifest from rendering through writing to reading it back. Rendering puts
 * comments in the chosen language around fields that stay the same in each, so a file parses to
 * the same manifest whatever language it was written in. Writing refuses to replace a readable
 * file that differs unless forced. Parsing is lenient towards hand edits and keeps defaults for
 * values it cannot use.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/state/errors.hpp"
#include "agent/state/manifest.hpp"
#include "state_test_support.hpp"
#include "support/scoped_lang.hpp"

namespace tolvar::agent::state {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Fields other than the slug keep their defaults, which the exact template below relies on.
SpecManifest with_slug(std::string slug) {
  SpecManifest m;
  m.slug = std::move(slug);
  return m;
}

TEST(Manifest, TemplateIsExact) {
  EXPECT_EQ(render_manifest(with_slug("demo"), i18n::Lang::En),
            "# tolvar.yaml: the workspace's spec manifest (QK-META-001, TOLVAR_HOST_SPEC_V1 §8.1).\n"
            "# Written by `tolvar init` or /init in the UI; safe to edit by hand.\n"
            "# `tolvar verify` and `tolvar doctor` read the fields below.\n"
            "\n"
            "spec:\n"
            "  version: TOLVAR_HOST_SPEC_V1\n"
            "  level: L3\n"
            "  profile: standard\n"
            "  declared_by: tolvar@1.0.40\n"
            "project:\n"
            "  slug: demo\n"
            "quality_gate:\n"
            "  threshold: 90\n");
  // Without a slug the whole project section is left out, so quality_gate directly follows the
  // spec fields.
  EXPECT_NE(render_manifest(SpecManifest{}, i18n::Lang::En).find("  declared_by: tolvar@1.0.40\nquality_gate:\n"), std::string::npos);
}

TEST(Manifest, WriteTwiceIsANoOpAndADifferentSlugIsRefused) {
  const test_support::ScopedLang en{i18n::Lang::En};
  ScratchDir dir;
  // Neither directory exists yet, so the write has to create both.
  const fs::path root = dir.path() / "nested/ws";
  const fs::path path = write_manifest(root, with_slug("demo"), false);
  EXPECT_EQ(path, root / "tolvar.yaml");
  const auto stamp = fs::last_write_time(path);
  EXPECT_EQ(write_manifest(root, with_slug("demo"), false), path);
  // An unchanged time shows that the second write left the file alone and did not rewrite the same
  // text.
  EXPECT_EQ(fs::last_write_time(path), stamp);

  const std::string before = read_file(path);
  try {
    write_manifest(root, with_slug("other"), false);
    // Reached only when the write did not throw.
    ADD_FAILURE() << "accepted";
  } catch (const AlreadyExistsError& e) {
    EXPECT_EQ(std::string(e.what()),
              path.string() + " already exists and differs from the shipped template; pass --force to overwrite");
  }
  // The refusal is in the reader's language.
  {
    const test_support::ScopedLang zh{i18n::Lang::ZhCn};
    try {
      write_manifest(root, with_slug("other"), false);
      ADD_FAILURE() << "accepted";
    } catch (const AlreadyExistsError& e) {
      EXPECT_EQ(std::string(e.what()), path.string() + " 已存在，且与自带模板不同；要覆盖请加 --force");
    }
  }
  // Both refusals must leave the existing file untouched.
  EXPECT_EQ(read_file(path), before);
  write_manifest(root, with_slug("other"), true);
  EXPECT_EQ(load_manifest(root)->slug, "other");

  // The byte 0xff can never occur in UTF-8, so there is no manifest here to compare with or to
  // protect.
  write_file(path, "\xff not text");
  write_manifest(root, with_slug("demo"), false);  // unreadable: overwritten without force
  // The write takes no language argument, so the expected text is rendered in the current one.
  EXPECT_EQ(read_file(path), render_manifest(with_slug("demo"), i18n::current_lang()));
}

TEST(Manifest, CommentsAreInTheLanguageAndTheFieldsReadBack) {
  SpecManifest m = with_slug("shop");
  m.threshold = 80;
  const struct {
    i18n::Lang lang;
    std::string_view comment;
  } cases[] = {
      {i18n::Lang::En, "# Written by `tolvar init` or /init in the UI; safe to edit by hand.\n"},
      {i18n::Lang::ZhCn, "# 由 `tolvar init` 或界面中的 /init 写入；可以手工编辑。\n# `tolvar verify` 和 `tolvar doctor` 读取下面的字段。\n"},
      {i18n::Lang::ZhTw, "# 由 `tolvar init` 或介面中的 /init 寫入；可以手動編輯。\n# `tolvar verify` 和 `tolvar doctor` 讀取下面的欄位。\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(i18n::code(c.lang));
    const std::string text = render_manifest(m, c.lang);
    EXPECT_NE(text.find(c.comment), std::string::npos) << text;
    // The whole manifest must survive, including the threshold of 80 that differs from the
    // default.
    EXPECT_EQ(parse_manifest_text(text), m);
  }
  // A file written in one language is the same file to a workspace in another.
  ScratchDir dir;
  const fs::path path = dir.path() / "tolvar.yaml";
  write_file(path, render_manifest(m, i18n::Lang::ZhTw));
  // The fields are equal and only the comment language differs, so this succeeds without force and
  // keeps the Traditional Chinese comments.
  EXPECT_EQ(write_manifest(dir.path(), m, false), path);
  EXPECT_EQ(read_file(path), render_manifest(m, i18n::Lang::ZhTw));
}

TEST(Manifest, RoundTrip) {
  ScratchDir dir;
  SpecManifest m = with_slug("shop");
  m.profile = SpecProfile::Brisko;
  m.level = SpecLevel::L1;
  m.threshold = 75;
  write_manifest(dir.path(), m, false);
  EXPECT_EQ(load_manifest(dir.path()), m);
  // Needs force because the file differs. The slug saved before must be gone afterwards, not
  // merged into the new manifest.
  write_manifest(dir.path(), SpecManifest{}, true);
  EXPECT_EQ(load_manifest(dir.path()), SpecManifest{});
  // A missing file gives no value, which keeps it distinct from a manifest made up of defaults.
  EXPECT_EQ(load_manifest(dir.path() / "missing"), std::nullopt);
}

TEST(Manifest, HandEditedFile) {
  // A key counts only under its own section, so the slug below extras is ignored. Level and
  // profile ignore case, deeper indentation is accepted, and a hash starts a comment only after a
  // space and outside quotes.
  const SpecManifest m = parse_manifest_text(
      "# only a comment\n"
      "spec: # trailing\n"
      "  level: 'l2'   # note\n"
      "  profile: Standard\n"
      "      version: abc#def\n"
      "  declared_by: 'x # y'\r\n"
      "extras:\n"
      "  slug: ignored\n"
      "quality_gate:\n"
      "  threshold: +75\n"
      "  threshold: 256\n"
      "project:\n"
      "  slug: demo\n");
  EXPECT_EQ(m.level, SpecLevel::L2);
  EXPECT_EQ(m.profile, SpecProfile::Standard);
  EXPECT_EQ(m.version, "abc#def");
  EXPECT_EQ(m.declared_by, "x # y");
  // The plus sign is accepted. The later 256 is out of range and leaves the 75 already read in
  // place, where falling back to the default would give 90.
  EXPECT_EQ(m.threshold, 75);
  EXPECT_EQ(m.slug, "demo");

  EXPECT_EQ(parse_manifest_text("spec:\n  version: abc #def\n  profile: fast\n").version, "abc");
  // An unknown profile does not make the file unreadable. The default stays.
  EXPECT_EQ(parse_manifest_text("spec:\n  profile: fast\n").profile, SpecProfile::Standard);
  for (const char* t : {"256", "-1", "", "x"})
    EXPECT_EQ(parse_manifest_text(std::string("quality_gate:\n  threshold: ") + t + "\n").threshold, 90) << t;
  // Zero is a valid threshold and must not be taken for an unset one.
  EXPECT_EQ(parse_manifest_text("quality_gate:\n  threshold: 0\n").threshold, 0);
  EXPECT_EQ(parse_manifest_text("# a\n# b\n"), ([] {
              SpecManifest d;
              d.slug.reset();
              return d;
            }()));
  // A slug key without a value reads as an empty slug, which is not the same as having no slug.
  EXPECT_EQ(parse_manifest_text("project:\n  slug:\n").slug, "");
}

}  // namespace
}  // namespace tolvar::agent::state
