#!/usr/bin/env python3
"""Tests of check_corpus.py: a small valid tree passes, and one seeded
violation of each rule makes it fail with that rule named."""
from __future__ import annotations

import io
import random
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_corpus  # noqa: E402

WORDS = (
    "cache queue schema index replica shard token session header payload latency budget retry backoff "
    "deploy rollback canary metric alert trace span log audit policy role tenant account invoice ledger "
    "order cart webhook signature nonce digest cipher vault rotate expire lease lock mutex worker batch "
    "stream offset partition consumer producer snapshot migration column constraint foreign primary "
    "unique default nullable timeout deadline circuit breaker bulkhead quota limit burst window sliding "
    "fixed bucket leaky gateway proxy ingress egress firewall subnet route table peer mesh sidecar probe "
    "liveness readiness startup health check gauge counter histogram percentile median outlier"
).split()
HANZI = "缓存队列索引副本分片令牌会话延迟预算重试部署回滚指标告警追踪日志审计策略角色租户账户订单签名密钥轮换过期"


def prose(seed: int, size: int) -> str:
    """Distinct text of about `size` bytes in short paragraphs."""
    rng = random.Random(seed)
    paragraphs, total = [], 0
    while total < size:
        sentence_count = rng.randint(2, 4)
        sentences = []
        for _ in range(sentence_count):
            words = [rng.choice(WORDS) for _ in range(rng.randint(8, 14))]
            sentences.append(" ".join(words).capitalize() + ".")
        paragraph = " ".join(sentences)
        paragraphs.append(paragraph)
        total += len(paragraph) + 2
    return "\n\n".join(paragraphs)


def chinese(seed: int) -> str:
    rng = random.Random(seed)
    return "".join(rng.choice(HANZI) for _ in range(40)) + "。"


def document(rel: str, seed: int, body_bytes: int = 6600, sections: int = 3, front: dict | None = None,
             extra: str = "") -> str:
    top = rel.split("/")[0] if "/" in rel else "general"
    category = check_corpus.expected_category(rel) or "standards"
    values = {
        "id": rel[:-3].replace("/", "-").lower(),
        "title": f"Document {seed}",
        "domain": top,
        "category": category,
        "difficulty": "intermediate",
        "tags": "[caching, 缓存]",
        "quality_score": "90",
        "last_updated": "2026-12-18",
    }
    values.update(front or {})
    lines = ["---"] + [f"{k}: {v}" for k, v in values.items() if v is not None] + ["---", ""]
    per_section = max(body_bytes // sections, 200)
    parts = [f"# Document {seed} · 文档 {seed}", "", prose(seed, 120).replace("\n\n", " "), "", "> 摘要：" + chinese(seed), ""]
    for number in range(sections):
        parts += [f"## Section {number}", "", prose(seed * 100 + number, per_section), ""]
    if extra:
        parts += [extra, ""]
    return "\n".join(lines + parts)


def write(root: Path, rel: str, text: str, crlf: bool = True) -> None:
    path = root / rel
    path.parent.mkdir(parents=True, exist_ok=True)
    data = text.replace("\r\n", "\n")
    if crlf:
        data = data.replace("\n", "\r\n")
    path.write_bytes(data.encode("utf-8"))


TAGLINE = "> Calm, precise, spacious."
DESIGN_SYSTEM = """## When to use

Products for focused work where reading matters more than decoration.

```css
:root {
  --color-bg: {bg};
  --color-text: {text};
  --color-primary: #1d4ed8;
  --color-accent: #f97316;
}
```

- **Headings**: a geometric sans at weight 600.
- **Body**: a humanist sans at 16px.
"""


def design_system(rel: str, seed: int, bg: str = "#ffffff", text: str = "#111111", drop: str = "", extra: str = "") -> str:
    """A design-system document: the tagline under the title, the constructs the program reads below."""
    block = DESIGN_SYSTEM.replace("{bg}", bg).replace("{text}", text) + extra
    doc = document(rel, seed, body_bytes=9300, extra=block)
    if drop != TAGLINE:
        doc = doc.replace(f"# Document {seed} · 文档 {seed}\n", f"# Document {seed} · 文档 {seed}\n\n{TAGLINE}\n", 1)
    if drop:
        doc = "\n".join(line for line in doc.split("\n") if drop not in line)
    return doc


class Corpus(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.root = Path(self._tmp.name) / "knowledge"
        self.root.mkdir()
        write(self.root, "security/01-standards/alpha.md", document("security/01-standards/alpha.md", 1))
        write(self.root, "testing/02-playbooks/beta.md", document("testing/02-playbooks/beta.md", 2))
        write(self.root, ".gitattributes", "* -text\n", crlf=False)
        self.write_catalog()

    def tearDown(self):
        self._tmp.cleanup()

    def write_catalog(self):
        check_corpus.main(["--write-catalog", str(self.root)], out=io.StringIO())

    def run_checker(self, *flags: str) -> tuple[int, str]:
        out = io.StringIO()
        status = check_corpus.main([*flags, str(self.root)], out=out)
        return status, out.getvalue()

    def assert_passes(self):
        status, out = self.run_checker()
        self.assertEqual(status, 0, out)

    def assert_fails(self, rule: str, path: str | None = None, detail: str = "", *flags: str):
        status, out = self.run_checker(*flags)
        self.assertEqual(status, 1, out)
        wanted = [line for line in out.splitlines() if f": {rule}: " in line]
        self.assertTrue(wanted, f"no {rule!r} violation in:\n{out}")
        if path:
            self.assertTrue(any(line.startswith(f"{path}: ") for line in wanted), out)
        if detail:
            self.assertTrue(any(detail in line for line in wanted), out)

    def add(self, rel: str, text: str, crlf: bool = True, catalog: bool = True):
        write(self.root, rel, text, crlf)
        if catalog:
            self.write_catalog()


class ValidTree(Corpus):
    def test_a_small_valid_tree_passes(self):
        self.assert_passes()

    def test_a_valid_design_system_passes(self):
        rel = "design-systems/modern-minimal.md"
        self.add(rel, design_system(rel, 3, bg="oklch(0.98 0.01 250)", text="rgb(20, 20, 30)"))
        self.assert_passes()

    def test_list_item_tags_and_optional_keys_are_accepted(self):
        rel = "api/03-checklists/gamma.md"
        text = document(rel, 4, front={"tags": "", "owner": "platform-team"}).replace("tags: \n", "tags:\n- api\n- 接口\n")
        self.add(rel, text)
        self.assert_passes()

    def test_aliases_as_a_list_are_accepted(self):
        for seed, aliases in enumerate(("[cache stampede, 缓存雪崩]", ""), 5):
            rel = f"api/03-checklists/alias-{seed}.md"
            text = document(rel, seed, front={"aliases": aliases})
            if not aliases:
                text = text.replace("aliases: \n", "aliases:\n- cache stampede\n- 缓存雪崩\n")
            with self.subTest(aliases=aliases or "items"):
                self.add(rel, text)
                self.assert_passes()

    def test_a_plain_index_page_needs_only_a_title_and_working_links(self):
        self.add("security/README.md", "# Security\n\n- [Alpha](01-standards/alpha.md)\n")
        self.assert_passes()


class PerFileRules(Corpus):
    def test_names_depth_and_extensions(self):
        cases = [
            ("name", "security/.draft.md", "security/.draft.md", "names must not begin"),
            ("name", "security/.old/x.md", "security/.old", "names must not begin"),
            ("depth", "a/b/c/d/deep.md", "a/b/c/d/deep.md", "4 directory levels"),
            ("extension", "security/notes.txt", "security/notes.txt", "only Markdown"),
        ]
        for seed, (rule, rel, reported, detail) in enumerate(cases, 20):
            with self.subTest(rule=rule, rel=rel):
                self.add(rel, document(rel, seed) if rel.endswith(".md") else "plain\n")
                self.assert_fails(rule, reported, detail)

    def test_line_ends_and_encoding(self):
        rel = "security/01-standards/alpha.md"
        text = (self.root / rel).read_bytes()
        cases = [
            ("crlf", text.replace(b"\r\n", b"\n", 1), "1 bare LF"),
            ("crlf", text.rstrip(b"\r\n"), "no CR LF at the end"),
            ("crlf", text.replace(b"\r\n", b"\r", 1), "1 bare CR"),
            ("utf-8", text + b"\xff\r\n", "not valid UTF-8"),
        ]
        for rule, data, detail in cases:
            with self.subTest(detail=detail):
                (self.root / rel).write_bytes(data)
                self.assert_fails(rule, rel, detail)

    def test_front_matter_values(self):
        rel = "security/01-standards/alpha.md"
        cases = [
            ({"quality_score": "0.9"}, "quality_score '0.9'"),
            ({"quality_score": "101"}, "quality_score '101'"),
            ({"quality_score": "\"90\""}, "quality_score"),
            ({"difficulty": "expert"}, "difficulty 'expert'"),
            ({"last_updated": "2026-13-01"}, "last_updated"),
            ({"last_updated": "18.12.2026"}, "last_updated"),
            ({"domain": "backend"}, "must be the top directory 'security'"),
            ({"category": "playbooks"}, "must be 'standards' here"),
            ({"id": "Security_Alpha"}, "lowercase words"),
            ({"title": None}, "missing key 'title'"),
            ({"status": ""}, "empty value for 'status'"),
            ({"colour": "blue"}, "unknown key 'colour'"),
            ({"tags": "caching, 缓存"}, "tags is not a list"),
            ({"tags": "[]"}, "tags must not be empty"),
            ({"aliases": "cache stampede, 缓存雪崩"}, "aliases is not a list"),
            ({"aliases": "[]"}, "aliases must not be empty"),
        ]
        for front, detail in cases:
            with self.subTest(front=front):
                self.add(rel, document(rel, 1, front=front))
                self.assert_fails("front-matter", rel, detail)

    def test_ids_are_unique(self):
        rel = "testing/02-playbooks/beta.md"
        self.add(rel, document(rel, 2, front={"id": "security-01-standards-alpha"}))
        self.assert_fails("unique-id", rel, "security/01-standards/alpha.md")

    def test_both_languages(self):
        rel = "security/01-standards/alpha.md"
        self.add(rel, document(rel, 1, front={"tags": "[caching, session]"}))
        self.assert_fails("bilingual", rel, "tags need both")
        self.add(rel, document(rel, 1).replace("> 摘要：", "> Summary: ").replace(chinese(1), "short.").replace(" · 文档 1", ""))
        self.assert_fails("bilingual", rel, "0 CJK characters")

    def test_title_and_summary(self):
        rel = "security/01-standards/alpha.md"
        self.add(rel, document(rel, 1).replace("# Document 1 · 文档 1\n", "Document 1\n"))
        self.assert_fails("title", rel)
        # A Chinese query reaches every section through the title, so it names the terms in Chinese too.
        self.add(rel, document(rel, 1).replace("# Document 1 · 文档 1\n", "# Document 1\n"))
        self.assert_fails("bilingual", rel, "Chinese title")
        self.add(rel, document(rel, 1).replace(prose(1, 120).replace("\n\n", " "), "Short."))
        self.assert_fails("summary", rel)

    def test_size_floors(self):
        rel = "security/01-standards/alpha.md"
        self.add(rel, document(rel, 1, body_bytes=5000))
        self.assert_fails("floor", rel, "at least 6000")
        named = "security/01-standards/secure-coding-baseline.md"
        self.add(named, document(named, 5, body_bytes=7000))
        self.assert_fails("floor", named, "at least 9000")

    def test_sections(self):
        rel = "security/01-standards/alpha.md"
        self.add(rel, document(rel, 1, body_bytes=6600, sections=2))
        self.assert_fails("sections", rel, "2 '## ' sections")
        self.add(rel, document(rel, 1, body_bytes=15000, sections=3))
        self.assert_fails("section-size", rel, "section 'Section 0'")

    def test_a_heading_inside_code_opens_no_section(self):
        rel = "security/01-standards/alpha.md"
        text = document(rel, 1, body_bytes=6600, sections=2, extra="```md\n## Not a section\n```")
        self.add(rel, text)
        self.assert_fails("sections", rel, "2 '## ' sections")

    def test_placeholders(self):
        rel = "security/01-standards/alpha.md"
        for phrase in ("Lorem ipsum dolor.", "Owner: TBD.", "More coming soon.", "细节待补充。", "TODO: write this"):
            with self.subTest(phrase=phrase):
                self.add(rel, document(rel, 1, extra=phrase))
                self.assert_fails("placeholder", rel)

    def test_relative_links(self):
        rel = "security/01-standards/alpha.md"
        good = "[beta](../../testing/02-playbooks/beta.md#intro), [web](https://example.org/x), [top](#top), `[x](nowhere.md)`"
        self.add(rel, document(rel, 1, extra=good))
        self.assert_passes()
        for link, detail in (
            ("[gone](missing.md)", "'missing.md' does not resolve"),
            ("[out](../../../outside.md)", "leads outside"),
            ("[abs](/security/x.md)", "is absolute"),
            ("![img](pics/a.png)", "'pics/a.png' does not resolve"),
            ("[ref]: ../gone.md", "'../gone.md' does not resolve"),
        ):
            with self.subTest(link=link):
                self.add(rel, document(rel, 1, extra=link))
                self.assert_fails("link", rel, detail)

    def test_design_system_constructs(self):
        rel = "design-systems/tech-utility.md"
        for drop, detail in (
            (TAGLINE, "put the tagline above"),
            ("## When to use", "When to use"),
            ("--color-primary", "--color-primary:"),
            ("--color-accent", "--color-accent:"),
            ("**Headings**", "**Headings**"),
            ("**Body**", "**Body**"),
        ):
            with self.subTest(drop=drop):
                self.add(rel, design_system(rel, 8, drop=drop))
                self.assert_fails("design-system", rel, detail)

    def test_design_system_contrast(self):
        rel = "design-systems/soft-warm.md"
        for bg, text in (("#ffffff", "#aaaaaa"), ("rgb(255 255 255)", "rgb(160, 160, 160)"),
                         ("oklch(0.99 0.01 80)", "oklch(0.72 0.05 80)"), ("#fff", "var(--ink)")):
            with self.subTest(bg=bg, text=text):
                self.add(rel, design_system(rel, 9, bg=bg, text=text))
                self.assert_fails("contrast", rel)

    def test_the_dark_block_is_checked_too(self):
        rel = "design-systems/soft-warm.md"
        dark = "```css\n@media (prefers-color-scheme: dark) {\n  :root { --color-bg: #101010; --color-text: #303030; }\n}\n```"
        self.add(rel, design_system(rel, 9, extra="\n" + dark))
        self.assert_fails("contrast", rel, "#303030 on --color-bg #101010")


class Colours(unittest.TestCase):
    def test_conversions_agree_on_known_contrasts(self):
        self.assertAlmostEqual(check_corpus.contrast_ratio("#000", "#ffffff"), 21.0, places=2)
        self.assertAlmostEqual(check_corpus.contrast_ratio("rgb(0 0 0)", "oklch(1 0 0)"), 21.0, places=1)
        self.assertAlmostEqual(check_corpus.contrast_ratio("#777777", "#ffffff"), 4.48, places=2)
        self.assertAlmostEqual(check_corpus.contrast_ratio("hsl(0 0% 100%)", "rgba(0, 0, 0, 0.5)"), 21.0, places=2)
        # oklch(62.8% 0.2577 29.23) is sRGB red.
        self.assertAlmostEqual(check_corpus.contrast_ratio("oklch(62.8% 0.2577 29.23deg)", "#ff0000"), 1.0, places=1)
        self.assertIsNone(check_corpus.contrast_ratio("tomato", "#fff"))


class AcrossDocuments(Corpus):
    def test_a_shared_long_paragraph(self):
        shared = "Rotate every credential on a schedule and after each departure, " * 4
        self.add("security/01-standards/alpha.md", document("security/01-standards/alpha.md", 1, extra=shared))
        self.add("testing/02-playbooks/beta.md", document("testing/02-playbooks/beta.md", 2, extra=shared))
        self.assert_fails("shared-paragraph", "testing/02-playbooks/beta.md", "security/01-standards/alpha.md")

    def test_a_short_shared_paragraph_is_fine(self):
        shared = "See the glossary for the terms used here."
        self.add("security/01-standards/alpha.md", document("security/01-standards/alpha.md", 1, extra=shared))
        self.add("testing/02-playbooks/beta.md", document("testing/02-playbooks/beta.md", 2, extra=shared))
        self.assert_passes()

    def test_a_near_duplicate_with_nouns_swapped(self):
        original = document("security/01-standards/alpha.md", 1)
        copy = original.replace("cache", "store").replace("queue", "topic").replace("id: security-01-standards-alpha",
                                                                                     "id: testing-02-playbooks-beta")
        copy = copy.replace("domain: security", "domain: testing").replace("category: standards", "category: playbooks")
        # Paragraph by paragraph it differs, yet most 8-token runs are the same.
        self.add("testing/02-playbooks/beta.md", copy)
        self.assert_fails("near-duplicate", "testing/02-playbooks/beta.md", "security/01-standards/alpha.md")

    def test_cjk_characters_count_as_tokens(self):
        self.assertEqual(len(check_corpus.shingles("缓存队列索引副本分片令牌")), 5)
        self.assertEqual(len(check_corpus.shingles("one two three four five six seven")), 0)

    def test_the_catalog_follows_the_tree(self):
        self.add("api/03-checklists/gamma.md", document("api/03-checklists/gamma.md", 4), catalog=False)
        self.assert_fails("catalog", "development/08-catalog/catalog.yaml", "no entry for api/03-checklists/gamma.md")
        self.write_catalog()
        self.assert_passes()
        (self.root / "api/03-checklists/gamma.md").unlink()
        self.assert_fails("catalog", "development/08-catalog/catalog.yaml", "not in the tree")
        self.write_catalog()
        self.add("testing/02-playbooks/beta.md", document("testing/02-playbooks/beta.md", 2, front={"title": "Renamed"}),
                 catalog=False)
        self.assert_fails("catalog", "development/08-catalog/catalog.yaml", "differ from the documents")
        (self.root / "development/08-catalog/catalog.yaml").unlink()
        self.assert_fails("catalog", "development/08-catalog/catalog.yaml", "missing")

    def test_the_catalog_lists_every_document_once(self):
        text = (self.root / "development/08-catalog/catalog.yaml").read_bytes().decode("utf-8")
        self.assertIn('  - path: security/01-standards/alpha.md\r\n    id: security-01-standards-alpha', text)
        self.assertEqual(text.count("  - path: "), 2)


def complete_tree(root: Path) -> None:
    """A tree of the finished corpus's shape: every count, name and named path, distinct texts."""
    c = check_corpus
    dirs = list(c.TOP_DIRECTORIES)
    dirs += [f"development/{d}" for d in c.DEVELOPMENT_EXTRA]
    dirs += [f"experts/{seat}" for seat in c.EXPERT_SEATS] + ["experts/product-manager/industry"]
    dirs += [f"industries/{name}" for name in c.INDUSTRIES]
    dirs += sorted({rel.rsplit("/", 1)[0] for rel in c.INIT_DOCUMENTS if rel.count("/") == 2})
    domains = [d for d in c.TOP_DIRECTORIES if d not in ("experts", "industries", "design-systems", "seed-templates")]
    for kind in c.KIND_DIRECTORIES:
        for domain in domains:
            if len(set(dirs)) < c.EXPECTED_DIRECTORIES and f"{domain}/{kind}" not in dirs:
                dirs.append(f"{domain}/{kind}")
    dirs = sorted(set(dirs))
    assert len(dirs) == c.EXPECTED_DIRECTORIES, len(dirs)
    archetypes = {f"design-systems/{name}.md" for name in c.DESIGN_ARCHETYPES}
    seed = 100
    for rel in c.INIT_DOCUMENTS + (c.ROOT_DOCUMENT,):
        seed += 1
        text = design_system(rel, seed) if rel in archetypes else document(rel, seed, body_bytes=9600)
        write(root, rel, text)
    index_pages = ["backend/README.md", "frontend/README.md", "security/README.md"]
    for rel in index_pages:
        write(root, rel, "# Index\n\n- [Start](../high-quality-engineering-playbook.md)\n")
    leaves = [d for d in dirs if not any(other.startswith(d + "/") for other in dirs)]
    remaining = c.EXPECTED_FILES - 1 - len(c.INIT_DOCUMENTS) - 1 - len(index_pages)
    for n in range(remaining):
        seed += 1
        rel = f"{leaves[n % len(leaves)]}/doc-{n}.md"
        write(root, rel, document(rel, seed, body_bytes=11000))
    check_corpus.main(["--write-catalog", str(root)], out=io.StringIO())


class Complete(Corpus):
    def test_the_totals_are_checked_only_with_complete(self):
        self.assert_passes()
        status, out = self.run_checker("--complete")
        self.assertEqual(status, 1)
        for detail in ("files; the corpus has 463", "directories; the corpus has 183", "front matter; the corpus has 459",
                       "bytes in all", "missing top-level directory", "design-systems/modern-minimal.md: named-path",
                       "experts/product-manager/industry: named-path"):
            self.assertIn(detail, out)

    def test_unexpected_directories_are_named(self):
        self.add("security/07-extras/x.md", document("security/07-extras/x.md", 11))
        self.add("experts/tester/x.md", document("experts/tester/x.md", 12))
        status, out = self.run_checker("--complete")
        self.assertEqual(status, 1)
        self.assertIn("security/07-extras: layout: unexpected directory under security/", out)
        self.assertIn("experts/tester: layout: unexpected directory under experts/", out)


class CompleteTree(unittest.TestCase):
    """One tree of the full size and shape: it passes --complete, and each total breaks on its own."""

    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory()
        cls.root = Path(cls._tmp.name)
        complete_tree(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    def run_checker(self) -> tuple[int, str]:
        out = io.StringIO()
        return check_corpus.main(["--complete", str(self.root)], out=out), out.getvalue()

    def test_the_full_tree_passes(self):
        status, out = self.run_checker()
        self.assertEqual(status, 0, out[-3000:])

    def test_a_missing_named_document_and_a_stray_root_file_fail(self):
        named = self.root / "cicd/01-standards/release-and-store-submission.md"
        saved = named.read_bytes()
        named.unlink()
        (self.root / "notes.md").write_bytes(saved)
        check_corpus.main(["--write-catalog", str(self.root)], out=io.StringIO())
        try:
            status, out = self.run_checker()
        finally:
            (self.root / "notes.md").unlink()
            named.write_bytes(saved)
            check_corpus.main(["--write-catalog", str(self.root)], out=io.StringIO())
        self.assertEqual(status, 1)
        self.assertIn("cicd/01-standards/release-and-store-submission.md: named-path", out)
        self.assertIn("notes.md: layout: the root holds only", out)
        self.assertNotIn(": count: ", out)  # still 463 files


if __name__ == "__main__":
    unittest.main()
