#!/usr/bin/env python3
"""Checks the knowledge corpus (the repository's knowledge/ directory).

Usage:
  check_corpus.py [--complete] [KNOWLEDGE_DIR]
  check_corpus.py --write-catalog [KNOWLEDGE_DIR]

Always checked, file by file: names (no leading dot), depth, extensions, CR LF
line ends and UTF-8, the front matter (keys, values, unique ids), the title,
the opening summary, both languages, the size floors, the `## ` sections and
their size, placeholder text, relative links, and for the design-system
archetypes the constructs the program reads and the text/background contrast.
Always checked across files: no paragraph of 200 characters or more in two
documents, no pair of documents whose 8-token shingles overlap with a Jaccard
of 0.3 or more, and development/08-catalog/catalog.yaml equal to the tree.

With --complete, also the totals of the finished corpus: file and directory
counts, the top-level and kind directory names, the number of documents with
front matter, the total size and every path the program reads by name.

--write-catalog regenerates catalog.yaml from the tree and checks nothing.

Every violation is printed as "path: rule: detail"; the exit status is 1 when
there is any, 0 otherwise. Standard library only.
"""
from __future__ import annotations

import argparse
import datetime
import hashlib
import json
import math
import re
import sys
from collections import defaultdict
from dataclasses import dataclass, field
from pathlib import Path

CATALOG_PATH = "development/08-catalog/catalog.yaml"
# Repository metadata that keeps the CR LF line ends; the build leaves it out
# of the carried tree like every other dotted name.
GITATTRIBUTES = ".gitattributes"

TOP_DIRECTORIES = (
    "00-governance", "agentic-delivery", "ai", "api", "architecture", "backend", "blockchain", "cicd",
    "cloud-native", "compliance", "cross-platform", "data", "data-engineering", "database", "design",
    "design-systems", "desktop", "development", "devops", "edge-iot", "experts", "frontend", "harmony",
    "incident", "industries", "low-code", "miniprogram", "mobile", "observability", "operations",
    "performance", "product", "quantum", "release-engineering", "security", "seed-templates", "testing",
)
ROOT_DOCUMENT = "high-quality-engineering-playbook.md"
KIND_DIRECTORIES = {
    "01-standards": "standards", "02-playbooks": "playbooks", "03-checklists": "checklists",
    "04-antipatterns": "antipatterns", "05-cases": "cases", "06-glossary": "glossary",
}
DEVELOPMENT_EXTRA = (
    "00-governance", "08-catalog", "09-maturity", "11-ui-excellence", "12-scenarios",
    "13-implementation-assets", "14-full-lifecycle", "15-lifecycle-templates",
)
EXPERT_SEATS = ("architect", "backend-lead", "devops", "frontend-lead", "product-manager", "qa-lead", "uiux-designer")
INDUSTRIES = ("ecommerce", "education", "fintech", "gaming", "healthcare")
# Documents `tolvar init` copies into a project, whose titles stay as written.
COPIED_AS_IS = ("design-systems", "seed-templates")
# The category a document carries when its place says it.
PLACE_CATEGORIES = {"design-systems": "design-system", "seed-templates": "seed-template", "experts": "expert"}

EXPECTED_FILES = 463
EXPECTED_DIRECTORIES = 183
EXPECTED_FRONT_MATTERS = 459
MIN_TOTAL_BYTES = 5_000_000
MAX_DEPTH = 3  # directory levels above a file

# The documents `tolvar init` copies into a project, read by path.
INIT_DOCUMENTS = (
    "design-systems/modern-minimal.md", "design-systems/editorial-clean.md", "design-systems/tech-utility.md",
    "design-systems/soft-warm.md", "design-systems/bold-geometric.md", "design-systems/00-craft-rules.md",
    "design-systems/anti-ai-slop.md", "design-systems/brutalist-bold.md", "design-systems/glass-aurora.md",
    "design-systems/premium-luxury.md", "design-systems/product-type-design-map.md",
    "design-systems/aesthetic-families.md", "design-systems/design-system-deep-dive.md",
    "seed-templates/saas-landing.md", "seed-templates/dashboard.md", "seed-templates/blog-content.md",
    "seed-templates/e-commerce.md", "seed-templates/auth-system.md", "seed-templates/settings-page.md",
    "seed-templates/docs-site.md", "experts/product-manager/methodology.md", "experts/architect/api-design.md",
    "experts/architect/security.md", "experts/frontend-lead/methodology.md", "experts/backend-lead/methodology.md",
    "experts/qa-lead/test-strategy.md", "experts/uiux-designer/methodology.md", "experts/devops/methodology.md",
    "backend/01-standards/application-layering-and-packaging.md",
    "frontend/01-standards/frontend-architecture-and-layering.md",
    "backend/01-standards/api-and-error-conventions.md", "backend/01-standards/data-modeling-and-persistence.md",
    "backend/01-standards/config-and-observability.md", "security/01-standards/secure-coding-baseline.md",
    "testing/01-standards/test-strategy-and-layering.md", "cicd/01-standards/deployment-and-delivery-standard.md",
    "performance/01-standards/performance-and-scalability.md", "backend/01-standards/auth-implementation.md",
    "frontend/01-standards/forms-and-validation.md", "backend/01-standards/payment-integration.md",
    "backend/01-standards/file-upload-and-storage.md", "backend/01-standards/background-jobs-and-async.md",
    "backend/01-standards/email-and-notifications.md", "backend/01-standards/search-and-filtering.md",
    "backend/01-standards/realtime-and-websocket.md", "frontend/01-standards/i18n-and-localization.md",
    "frontend/01-standards/accessibility-standard.md", "frontend/01-standards/design-tokens-complete.md",
    "frontend/01-standards/accessibility-complete.md",
    "cross-platform/01-standards/platform-selection-and-architecture.md",
    "cross-platform/01-standards/cross-platform-frameworks.md", "mobile/01-standards/mobile-app-standard.md",
    "harmony/01-standards/harmonyos-arkts-standard.md", "miniprogram/01-standards/miniprogram-standard.md",
    "desktop/01-standards/desktop-app-standard.md", "mobile/01-standards/ios-design-hig.md",
    "mobile/01-standards/android-material-design.md", "harmony/01-standards/harmonyos-design.md",
    "miniprogram/01-standards/miniprogram-design.md", "desktop/01-standards/desktop-design.md",
    "frontend/01-standards/web-framework-best-practices.md", "backend/01-standards/llm-application-standard.md",
    "frontend/01-standards/seo-and-web-vitals.md", "cicd/01-standards/release-and-store-submission.md",
    "backend/01-standards/analytics-and-growth.md", "backend/01-standards/backend-framework-idioms.md",
    "backend/01-standards/microservices-and-distributed.md", "frontend/01-standards/admin-dashboard-and-crud.md",
)
# The design systems the program binds by name, and the constructs it reads from them.
DESIGN_ARCHETYPES = (
    "modern-minimal", "editorial-clean", "tech-utility", "soft-warm", "bold-geometric", "brutalist-bold",
    "glass-aurora", "premium-luxury",
)
# Other documents and directories the program opens by name.
NAMED_PATHS = INIT_DOCUMENTS + tuple(f"design-systems/{name}.md" for name in DESIGN_ARCHETYPES) + (
    CATALOG_PATH, ROOT_DOCUMENT,
)
NAMED_DIRECTORIES = tuple(f"experts/{seat}" for seat in EXPERT_SEATS) + (
    "experts/product-manager/industry", "backend/01-standards", "frontend/01-standards",
) + tuple(f"industries/{name}" for name in INDUSTRIES)

FLOOR_NAMED = 9_000
FLOOR_OTHER = 6_000
MIN_SECTIONS = 3
MAX_SECTION_BYTES = 4_608  # "about 4 KB": retrieval cuts at 4096 bytes, a little over is tolerated
MIN_SUMMARY_BYTES = 80
MIN_CJK_CHARACTERS = 10
MIN_LATIN_WORDS = 20
MIN_CONTRAST = 4.5
PARAGRAPH_CHARS = 200
SHINGLE_TOKENS = 8
MAX_JACCARD = 0.3

REQUIRED_KEYS = ("id", "title", "domain", "category", "difficulty", "tags", "quality_score", "last_updated")
OPTIONAL_KEYS = ("maintainer", "version", "owner", "status", "aliases")
# Keys whose value is a list: `[a, b]` on the key's line or `- a` items below it.
LIST_KEYS = ("tags", "aliases")
DIFFICULTIES = ("beginner", "intermediate", "advanced")
ID_PATTERN = re.compile(r"^[a-z0-9]+(?:-[a-z0-9]+)*$")
DATE_PATTERN = re.compile(r"^\d{4}-\d{2}-\d{2}$")
PLACEHOLDERS = (
    (re.compile(r"lorem\s+ipsum", re.I), "lorem ipsum"),
    (re.compile(r"\bTBD\b"), "TBD"),
    (re.compile(r"coming\s+soon", re.I), "coming soon"),
    (re.compile(r"待补充"), "待补充"),
    (re.compile(r"TODO:\s*write", re.I), "TODO: write"),
)
FENCE = re.compile(r"^\s*(```|~~~)")
INLINE_LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_LINK = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
INLINE_CODE = re.compile(r"`[^`]*`")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
CJK = re.compile(r"[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\u3040-\u30ff\uac00-\ud7af]")
TOKEN = re.compile(r"[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\u3040-\u30ff\uac00-\ud7af]|[^\W\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\u3040-\u30ff\uac00-\ud7af]+")
LATIN_WORD = re.compile(r"[A-Za-z]{2,}")


@dataclass
class Document:
    path: str  # relative to the corpus root, "/" separated
    raw: bytes
    text: str = ""  # decoded, line ends turned into "\n"
    front: dict | None = None  # None: no front matter
    front_lines: list = field(default_factory=list)
    body: str = ""  # text after the front matter
    body_bytes: int = 0  # size on disk after the front matter


class Report:
    def __init__(self):
        self.violations: list[tuple[str, str, str]] = []

    def add(self, path: str, rule: str, detail: str) -> None:
        self.violations.append((path, rule, detail))

    def print(self, out) -> None:
        for path, rule, detail in self.violations:
            print(f"{path}: {rule}: {detail}", file=out)


# --- reading the tree ---------------------------------------------------------------


def walk(root: Path) -> tuple[list[str], list[str]]:
    """Every file and directory below root, as sorted relative paths."""
    files, dirs = [], []
    for entry in sorted(root.rglob("*")):
        rel = entry.relative_to(root).as_posix()
        if entry.is_dir():
            dirs.append(rel)
        else:
            files.append(rel)
    return files, dirs


def carried(rel: str) -> bool:
    """The build leaves dotted names (and whatever is below them) out of the tree."""
    return not any(part.startswith(".") for part in rel.split("/"))


def split_front_matter(text: str) -> tuple[list[str] | None, str]:
    """The front matter's lines and the body, the way the chunker cuts them."""
    lines = text.split("\n")
    first = next((i for i, line in enumerate(lines) if line.strip()), None)
    if first is None or lines[first].strip() != "---":
        return None, text
    for end in range(first + 1, len(lines)):
        if lines[end].strip() == "---":
            return lines[first + 1:end], "\n".join(lines[end + 1:])
    return None, text


def strip_quotes(value: str) -> str:
    return value.strip("'\"")


def parse_front_matter(lines: list[str]) -> tuple[dict, list[str]]:
    """Key/value pairs of a flat YAML block; tags and aliases as lists. Returns (values, problems)."""
    values: dict = {}
    problems: list[str] = []
    list_key = None
    for raw in lines:
        line = raw.rstrip()
        if not line.strip():
            continue
        if list_key and line.lstrip().startswith("- "):
            values[list_key].append(strip_quotes(line.lstrip()[2:].strip()))
            continue
        list_key = None
        match = re.match(r"^([A-Za-z_][A-Za-z0-9_]*):(?:\s+(.*))?$", line)
        if not match:
            problems.append(f"unreadable line {line.strip()!r}")
            continue
        key, value = match.group(1), (match.group(2) or "").strip()
        if key in values:
            problems.append(f"key {key!r} given twice")
        if key in LIST_KEYS:
            if not value:
                values[key] = []
                list_key = key
            elif value.startswith("[") and value.endswith("]"):
                values[key] = [strip_quotes(part.strip()) for part in value[1:-1].split(",") if part.strip()]
            else:
                problems.append(f"{key} is not a list ([a, b] or '- a' items)")
                values[key] = []
        else:
            values[key] = value
    return values, problems


def load(root: Path, rel: str) -> Document:
    doc = Document(rel, (root / rel).read_bytes())
    try:
        decoded = doc.raw.decode("utf-8")
    except UnicodeDecodeError:
        decoded = doc.raw.decode("utf-8", errors="replace")
    doc.text = decoded.replace("\r\n", "\n")
    if rel.endswith(".md"):
        lines, doc.body = split_front_matter(doc.text)
        if lines is not None:
            doc.front_lines = lines
            doc.front, _ = parse_front_matter(lines)
        doc.body_bytes = len(doc.body.replace("\n", "\r\n").encode("utf-8"))
    return doc


# --- per-file rules -------------------------------------------------------------------


def check_names(files: list[str], dirs: list[str], report: Report) -> None:
    for rel in files + dirs:
        if rel == GITATTRIBUTES:
            continue
        name = rel.rsplit("/", 1)[-1]
        if name.startswith("."):
            report.add(rel, "name", "names must not begin with '.' (the build leaves them out)")
    for rel in files:
        if not carried(rel):
            continue
        depth = rel.count("/")
        if depth > MAX_DEPTH:
            report.add(rel, "depth", f"{depth} directory levels; at most {MAX_DEPTH}")
        if not rel.endswith(".md") and rel != CATALOG_PATH:
            report.add(rel, "extension", f"only Markdown documents and {CATALOG_PATH} belong in the corpus")


def check_line_ends(doc: Document, report: Report) -> None:
    try:
        doc.raw.decode("utf-8")
    except UnicodeDecodeError as error:
        report.add(doc.path, "utf-8", f"not valid UTF-8 at byte {error.start}")
    lone_lf = len(re.findall(rb"(?<!\r)\n", doc.raw))
    lone_cr = len(re.findall(rb"\r(?!\n)", doc.raw))
    ends_in_crlf = doc.raw.endswith(b"\r\n")
    if lone_lf or lone_cr or not ends_in_crlf:
        tail = "" if ends_in_crlf else ", no CR LF at the end"
        report.add(doc.path, "crlf", f"every line must end in CR LF ({lone_lf} bare LF, {lone_cr} bare CR{tail})")


def expected_category(rel: str) -> str | None:
    parts = rel.split("/")
    if len(parts) < 2:
        return None
    if parts[0] in PLACE_CATEGORIES:
        return PLACE_CATEGORIES[parts[0]]
    for part in parts[1:-1]:
        if part in KIND_DIRECTORIES:
            return KIND_DIRECTORIES[part]
    return None


def check_front_matter(doc: Document, report: Report) -> None:
    values, problems = parse_front_matter(doc.front_lines)
    for problem in problems:
        report.add(doc.path, "front-matter", problem)
    for key in REQUIRED_KEYS:
        if key not in values:
            report.add(doc.path, "front-matter", f"missing key {key!r}")
    for key in values:
        if key not in REQUIRED_KEYS and key not in OPTIONAL_KEYS:
            report.add(doc.path, "front-matter", f"unknown key {key!r}")
        elif key not in LIST_KEYS and not strip_quotes(values[key]):
            report.add(doc.path, "front-matter", f"empty value for {key!r}")
    if "id" in values and not ID_PATTERN.match(values["id"]):
        report.add(doc.path, "front-matter", f"id {values['id']!r} must be lowercase words joined by hyphens")
    top = doc.path.split("/")[0] if "/" in doc.path else None
    if top is not None and "domain" in values and strip_quotes(values["domain"]) != top:
        report.add(doc.path, "front-matter", f"domain {values['domain']!r} must be the top directory {top!r}")
    want = expected_category(doc.path)
    if want and "category" in values and strip_quotes(values["category"]) != want:
        report.add(doc.path, "front-matter", f"category {values['category']!r} must be {want!r} here")
    if "difficulty" in values and strip_quotes(values["difficulty"]) not in DIFFICULTIES:
        report.add(doc.path, "front-matter", f"difficulty {values['difficulty']!r} is not one of {', '.join(DIFFICULTIES)}")
    if "quality_score" in values:
        score = values["quality_score"]
        if not re.fullmatch(r"\d{1,3}", score) or int(score) > 100:
            report.add(doc.path, "front-matter", f"quality_score {score!r} must be an integer from 0 to 100")
    if "last_updated" in values:
        date = values["last_updated"]
        try:
            if not DATE_PATTERN.match(date):
                raise ValueError
            datetime.date.fromisoformat(date)
        except ValueError:
            report.add(doc.path, "front-matter", f"last_updated {date!r} must be a date YYYY-MM-DD")
    if "aliases" in values and not [a for a in values["aliases"] if a]:
        report.add(doc.path, "front-matter", "aliases must not be empty")
    if "tags" in values:
        tags = [t for t in values["tags"] if t]
        if not tags:
            report.add(doc.path, "front-matter", "tags must not be empty")
        elif not any(CJK.search(t) for t in tags) or not any(re.search(r"[A-Za-z]", t) for t in tags):
            report.add(doc.path, "bilingual", "tags need both English and Chinese words")


def body_lines_outside_code(body: str):
    """(line, in_code) for every line of the body."""
    in_code = False
    for line in body.split("\n"):
        if FENCE.match(line):
            in_code = not in_code
            yield line, True
            continue
        yield line, in_code


def sections(body: str) -> list[tuple[str, str]]:
    """(heading, text) of the part before the first `## ` and of every `## ` section."""
    result = [("Overview", [])]
    for line, in_code in body_lines_outside_code(body):
        stripped = line.lstrip()
        if not in_code and stripped.startswith("## "):
            result.append((stripped[3:].strip(), []))
        else:
            result[-1][1].append(line)
    return [(name, "\n".join(lines)) for name, lines in result]


def check_shape(doc: Document, named: bool, report: Report) -> None:
    lines = [line for line in doc.body.split("\n")]
    first = next((line for line in lines if line.strip()), "")
    if not first.startswith("# "):
        report.add(doc.path, "title", "the body must open with a '# ' title line")
    parts = sections(doc.body)
    heads = parts[1:]
    if doc.front is None:
        return  # a plain index page: a title and working links are all it needs
    # The title is part of every section's terms, so a Chinese query finds the
    # whole document only when the title names its key terms in Chinese too.
    # Design systems and seed templates are copied into projects as they are.
    if first.startswith("# ") and not CJK.search(first) and doc.path.split("/")[0] not in COPIED_AS_IS:
        report.add(doc.path, "bilingual", "the '# ' title needs a Chinese title beside the English one")
    overview = parts[0][1].split("\n")
    after_title = "\n".join(overview[overview.index(first) + 1:] if first in overview else overview)
    paragraphs = [p.strip() for p in re.split(r"\n\s*\n", after_title) if p.strip()]
    summary = next((p for p in paragraphs if not p.startswith(">") and not p.startswith("#")), "")
    if len(summary.encode("utf-8")) < MIN_SUMMARY_BYTES:
        report.add(doc.path, "summary", "a summary paragraph must follow the title, before the first '## ' section")
    floor = FLOOR_NAMED if named else FLOOR_OTHER
    if doc.body_bytes < floor:
        report.add(doc.path, "floor", f"{doc.body_bytes} bytes after the front matter; at least {floor}")
    if len(heads) < MIN_SECTIONS:
        report.add(doc.path, "sections", f"{len(heads)} '## ' sections; at least {MIN_SECTIONS}")
    for name, text in parts:
        size = len(text.strip().encode("utf-8"))
        if size > MAX_SECTION_BYTES:
            report.add(doc.path, "section-size", f"section {name!r} holds {size} bytes; at most {MAX_SECTION_BYTES}")
    cjk = len(CJK.findall(doc.body))
    latin = len(LATIN_WORD.findall(doc.body))
    if cjk < MIN_CJK_CHARACTERS or latin < MIN_LATIN_WORDS:
        report.add(doc.path, "bilingual", f"the text needs both languages ({cjk} CJK characters, {latin} English words)")


def check_placeholders(doc: Document, report: Report) -> None:
    for pattern, name in PLACEHOLDERS:
        match = pattern.search(doc.text)
        if match:
            line = doc.text.count("\n", 0, match.start()) + 1
            report.add(doc.path, "placeholder", f"{name!r} on line {line}")


def link_targets(body: str):
    for number, (line, in_code) in enumerate(body_lines_outside_code(body), 1):
        if in_code:
            continue
        line = INLINE_CODE.sub("", line)
        for match in INLINE_LINK.finditer(line):
            yield number, match.group(1)
        ref = REFERENCE_LINK.match(line)
        if ref:
            yield number, ref.group(1)


def check_links(doc: Document, root: Path, report: Report) -> None:
    base = Path(doc.path).parent
    for _, target in link_targets(doc.text):
        if SCHEME.match(target) or target.startswith("#") or target.startswith("//"):
            continue
        path = target.split("#", 1)[0].split("?", 1)[0]
        if not path:
            continue
        if path.startswith("/"):
            report.add(doc.path, "link", f"{target!r} is absolute; links are relative to the document")
            continue
        resolved = (root / base / path).resolve()
        try:
            rel = resolved.relative_to(root.resolve()).as_posix()
        except ValueError:
            report.add(doc.path, "link", f"{target!r} leads outside the corpus")
            continue
        if not resolved.exists() or not carried(rel):
            report.add(doc.path, "link", f"{target!r} does not resolve to a corpus file")


# --- colours --------------------------------------------------------------------------


def _channel(text: str, scale: float) -> float:
    text = text.strip()
    if text.endswith("%"):
        return float(text[:-1]) / 100.0
    return float(text) / scale


def _hue(text: str) -> float:
    text = text.strip().lower()
    for unit, factor in (("deg", 1.0), ("grad", 0.9), ("rad", 180.0 / math.pi), ("turn", 360.0)):
        if text.endswith(unit):
            return float(text[: -len(unit)]) * factor
    return float(text)


def _srgb_to_linear(c: float) -> float:
    c = min(max(c, 0.0), 1.0)
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def _function_args(value: str, name: str) -> list[str] | None:
    match = re.fullmatch(rf"{name}a?\((.*)\)", value, re.I)
    if not match:
        return None
    inner = match.group(1).split("/")[0]
    return [a for a in re.split(r"[\s,]+", inner.strip()) if a]


def linear_rgb(value: str) -> tuple[float, float, float] | None:
    """A CSS colour as linear sRGB in [0, 1], or None when it cannot be read."""
    value = value.strip().rstrip(";").strip()
    try:
        hex_match = re.fullmatch(r"#([0-9a-fA-F]{3,8})", value)
        if hex_match:
            digits = hex_match.group(1)
            if len(digits) in (3, 4):
                digits = "".join(c * 2 for c in digits[:3])
            elif len(digits) in (6, 8):
                digits = digits[:6]
            else:
                return None
            return tuple(_srgb_to_linear(int(digits[i:i + 2], 16) / 255.0) for i in (0, 2, 4))
        args = _function_args(value, "rgb")
        if args is not None and len(args) >= 3:
            return tuple(_srgb_to_linear(_channel(a, 255.0)) for a in args[:3])
        args = _function_args(value, "hsl")
        if args is not None and len(args) >= 3:
            h, s, l = _hue(args[0]) % 360.0, _channel(args[1], 100.0), _channel(args[2], 100.0)
            k = lambda n: (n + h / 30.0) % 12  # noqa: E731
            a = s * min(l, 1 - l)
            rgb = [l - a * max(-1.0, min(k(n) - 3, 9 - k(n), 1.0)) for n in (0, 8, 4)]
            return tuple(_srgb_to_linear(c) for c in rgb)
        args = _function_args(value, "oklch")
        if args is not None and len(args) >= 3:
            lightness = _channel(args[0], 1.0)
            chroma = float(args[1][:-1]) * 0.004 if args[1].endswith("%") else float(args[1])
            hue = math.radians(_hue(args[2]) if args[2] != "none" else 0.0)
            a, b = chroma * math.cos(hue), chroma * math.sin(hue)
            l_ = lightness + 0.3963377774 * a + 0.2158037573 * b
            m_ = lightness - 0.1055613458 * a - 0.0638541728 * b
            s_ = lightness - 0.0894841775 * a - 1.2914855480 * b
            l3, m3, s3 = l_ ** 3, m_ ** 3, s_ ** 3
            rgb = (
                4.0767416621 * l3 - 3.3077115913 * m3 + 0.2309699292 * s3,
                -1.2684380046 * l3 + 2.6097574011 * m3 - 0.3413193965 * s3,
                -0.0041960863 * l3 - 0.7034186147 * m3 + 1.7076147010 * s3,
            )
            return tuple(min(max(c, 0.0), 1.0) for c in rgb)
    except (ValueError, IndexError):
        return None
    return None


def contrast_ratio(first: str, second: str) -> float | None:
    colours = [linear_rgb(first), linear_rgb(second)]
    if None in colours:
        return None
    lum = sorted((0.2126 * r + 0.7152 * g + 0.0722 * b for r, g, b in colours), reverse=True)
    return (lum[0] + 0.05) / (lum[1] + 0.05)


def property_value(line: str) -> str:
    """The value the design-system summary reads: up to the next ':' or the end, without ';'."""
    rest = line.split(":", 1)[1]
    return rest.split(":", 1)[0].strip().rstrip(";").strip()


def check_design_system(doc: Document, report: Report) -> None:
    lines = doc.text.split("\n")
    # The program shows the first "> " line as the tagline.
    tagline = next((line for line in lines if line.startswith("> ")), None)
    if tagline is None:
        report.add(doc.path, "design-system", "no tagline line beginning with '> '")
    elif tagline.startswith("> 摘要"):
        report.add(doc.path, "design-system", "the first '> ' line is shown as the tagline; put the tagline above the Chinese summary")
    use = None
    for line in lines:
        if line.startswith("## When to use"):
            use = "armed"
        elif use == "armed":
            if line.startswith("## "):
                use = "empty"
            elif line.strip():
                use = "found"
    if use != "found":
        report.add(doc.path, "design-system", "no '## When to use' section with a first line of text")
    trimmed = [line.strip() for line in lines]
    for prop in ("--color-bg:", "--color-primary:", "--color-text:", "--color-accent:"):
        if not any(line.startswith(prop) for line in trimmed):
            report.add(doc.path, "design-system", f"no '{prop}' custom-property line")
    for marker in ("**Headings**:", "**Body**:"):
        if marker not in doc.text:
            report.add(doc.path, "design-system", f"no typography line holding {marker!r}")
    # Text on background, in every CSS block that sets both.
    pairs = []
    for block in re.findall(r"\{([^{}]*)\}", doc.text):
        found = {}
        for line in block.split("\n"):
            for decl in line.split(";"):
                decl = decl.strip()
                for prop in ("--color-text", "--color-bg"):
                    if decl.startswith(prop + ":"):
                        found.setdefault(prop, property_value(decl))
        if len(found) == 2:
            pairs.append((found["--color-text"], found["--color-bg"]))
    if not pairs:
        text = next((property_value(l) for l in trimmed if l.startswith("--color-text:")), None)
        bg = next((property_value(l) for l in trimmed if l.startswith("--color-bg:")), None)
        if text and bg:
            pairs.append((text, bg))
    for text, bg in pairs:
        ratio = contrast_ratio(text, bg)
        if ratio is None:
            report.add(doc.path, "contrast", f"cannot read the colours --color-text {text!r} / --color-bg {bg!r}")
        elif ratio < MIN_CONTRAST:
            report.add(doc.path, "contrast", f"--color-text {text} on --color-bg {bg} is {ratio:.2f}:1; at least {MIN_CONTRAST}:1")


# --- across documents -----------------------------------------------------------------


def paragraph_key(paragraph: str) -> str | None:
    normal = " ".join(paragraph.split())
    if len(normal) < PARAGRAPH_CHARS:
        return None
    return hashlib.sha1(normal.encode("utf-8")).hexdigest()


def check_shared_paragraphs(docs: list[Document], report: Report) -> None:
    owners: dict[str, str] = {}
    for doc in docs:
        for paragraph in re.split(r"\n\s*\n", doc.body):
            key = paragraph_key(paragraph)
            if key is None:
                continue
            owner = owners.setdefault(key, doc.path)
            if owner != doc.path:
                snippet = " ".join(paragraph.split())[:60]
                report.add(doc.path, "shared-paragraph", f"a paragraph of 200+ characters also in {owner}: {snippet!r}...")


def shingles(text: str) -> set[int]:
    tokens = [t.lower() for t in TOKEN.findall(text)]
    result = set()
    for i in range(len(tokens) - SHINGLE_TOKENS + 1):
        digest = hashlib.blake2b(" ".join(tokens[i:i + SHINGLE_TOKENS]).encode("utf-8"), digest_size=8).digest()
        result.add(int.from_bytes(digest, "little"))
    return result


def check_near_duplicates(docs: list[Document], report: Report) -> None:
    """Exact Jaccard of every pair that shares a shingle, through an inverted index."""
    sets = [shingles(doc.body) for doc in docs]
    postings: dict[int, list[int]] = defaultdict(list)
    for index, s in enumerate(sets):
        for shingle in s:
            postings[shingle].append(index)
    shared: dict[tuple[int, int], int] = defaultdict(int)
    for holders in postings.values():
        if len(holders) < 2:
            continue
        for i in range(len(holders)):
            for j in range(i + 1, len(holders)):
                shared[(holders[i], holders[j])] += 1
    for (i, j), common in sorted(shared.items()):
        union = len(sets[i]) + len(sets[j]) - common
        jaccard = common / union if union else 0.0
        if jaccard >= MAX_JACCARD:
            report.add(docs[j].path, "near-duplicate", f"8-token shingle Jaccard {jaccard:.2f} with {docs[i].path}; below {MAX_JACCARD} required")


def catalog_entries(docs: list[Document]) -> list[dict]:
    entries = []
    for doc in sorted(docs, key=lambda d: d.path):
        front = doc.front or {}
        title = strip_quotes(front.get("title", ""))
        if not title:
            first = next((l for l in doc.body.split("\n") if l.strip()), "")
            title = first[2:].strip() if first.startswith("# ") else doc.path.rsplit("/", 1)[-1][:-3]
        top = doc.path.split("/")[0] if "/" in doc.path else ""
        entries.append({
            "path": doc.path,
            "id": strip_quotes(front.get("id", "")) or "index-" + re.sub(r"[^a-z0-9]+", "-", doc.path[:-3].lower()).strip("-"),
            "title": title,
            "domain": strip_quotes(front.get("domain", "")) or top,
            "category": strip_quotes(front.get("category", "")) or "index",
        })
    return entries


def render_catalog(docs: list[Document]) -> str:
    lines = [
        "# Catalog of the knowledge corpus: one entry per document, in path order.",
        "# Generated from the documents' front matter: tools/knowledge/check_corpus.py --write-catalog",
        "version: 1",
        "documents:",
    ]
    for entry in catalog_entries(docs):
        lines.append(f"  - path: {yaml_scalar(entry['path'])}")
        for key in ("id", "title", "domain", "category"):
            lines.append(f"    {key}: {yaml_scalar(entry[key])}")
    return "\r\n".join(lines) + "\r\n"


# Paths, ids and plain words stand unquoted; a quoted run of letters, digits
# and dashes looks like a key to a secret scanner.
PLAIN_SCALAR = re.compile(r"[A-Za-z0-9][A-Za-z0-9._/-]*")


def yaml_scalar(value: str) -> str:
    if PLAIN_SCALAR.fullmatch(value) and value.lower() not in ("true", "false", "null", "yes", "no", "on", "off"):
        return value
    return json.dumps(value, ensure_ascii=False)


def check_catalog(root: Path, docs: list[Document], report: Report) -> None:
    path = root / CATALOG_PATH
    if not path.exists():
        report.add(CATALOG_PATH, "catalog", "missing; run check_corpus.py --write-catalog")
        return
    written = path.read_bytes()
    if written == render_catalog(docs).encode("utf-8"):
        return
    listed = {strip_quotes(p.strip()) for p in re.findall(r"^  - path: (.*?)\r?$", written.decode("utf-8", errors="replace"), re.M)}
    present = {doc.path for doc in docs}
    for missing in sorted(present - listed)[:10]:
        report.add(CATALOG_PATH, "catalog", f"no entry for {missing}")
    for stale in sorted(listed - present)[:10]:
        report.add(CATALOG_PATH, "catalog", f"entry for {stale}, which is not in the tree")
    if listed == present:
        report.add(CATALOG_PATH, "catalog", "entries differ from the documents' front matter")
    report.add(CATALOG_PATH, "catalog", "not equal to the tree; run check_corpus.py --write-catalog")


# --- totals of the finished corpus ----------------------------------------------------


def check_complete(root: Path, files: list[str], dirs: list[str], docs: list[Document], report: Report) -> None:
    files = [f for f in files if carried(f)]
    dirs = [d for d in dirs if carried(d)]
    if len(files) != EXPECTED_FILES:
        report.add(".", "count", f"{len(files)} files; the corpus has {EXPECTED_FILES}")
    if len(dirs) != EXPECTED_DIRECTORIES:
        report.add(".", "count", f"{len(dirs)} directories; the corpus has {EXPECTED_DIRECTORIES}")
    markdown = [f for f in files if f.endswith(".md")]
    if len(markdown) != EXPECTED_FILES - 1:
        report.add(".", "count", f"{len(markdown)} Markdown documents; the corpus has {EXPECTED_FILES - 1}")
    with_front = sum(1 for d in docs if d.front is not None)
    if with_front != EXPECTED_FRONT_MATTERS:
        report.add(".", "count", f"{with_front} documents with front matter; the corpus has {EXPECTED_FRONT_MATTERS}")
    total = sum((root / f).stat().st_size for f in files)
    if total < MIN_TOTAL_BYTES:
        report.add(".", "size", f"{total} bytes in all; at least {MIN_TOTAL_BYTES}")
    top_dirs = sorted(d for d in dirs if "/" not in d)
    for name in sorted(set(TOP_DIRECTORIES) - set(top_dirs)):
        report.add(name, "layout", "missing top-level directory")
    for name in sorted(set(top_dirs) - set(TOP_DIRECTORIES)):
        report.add(name, "layout", "unexpected top-level directory")
    for rel in files:
        if "/" not in rel and rel != ROOT_DOCUMENT:
            report.add(rel, "layout", f"the root holds only {ROOT_DOCUMENT} and the directories")
    for rel in dirs:
        parts = rel.split("/")
        if len(parts) != 2:
            continue
        allowed = set(KIND_DIRECTORIES)
        if parts[0] == "development":
            allowed |= set(DEVELOPMENT_EXTRA)
        elif parts[0] == "experts":
            allowed = set(EXPERT_SEATS)
        elif parts[0] == "industries":
            allowed = set(INDUSTRIES)
        if parts[1] not in allowed:
            report.add(rel, "layout", f"unexpected directory under {parts[0]}/")
    for rel in dirs:
        parts = rel.split("/")
        if len(parts) == 3 and parts[0] == "experts" and rel != "experts/product-manager/industry":
            report.add(rel, "layout", "the seats hold no directories but product-manager/industry")
    present = set(files)
    for rel in NAMED_PATHS:
        if rel not in present:
            report.add(rel, "named-path", "the program reads this path; it is missing")
    present_dirs = set(dirs)
    for rel in NAMED_DIRECTORIES + tuple(f"development/{d}" for d in DEVELOPMENT_EXTRA):
        if rel not in present_dirs:
            report.add(rel, "named-path", "directory missing")


# --- the run ----------------------------------------------------------------------------


def check(root: Path, complete: bool) -> Report:
    report = Report()
    files, dirs = walk(root)
    check_names(files, dirs, report)
    docs: list[Document] = []
    for rel in files:
        if not carried(rel) or not (rel.endswith(".md") or rel == CATALOG_PATH):
            continue
        doc = load(root, rel)
        check_line_ends(doc, report)
        check_placeholders(doc, report)
        if rel.endswith(".md"):
            docs.append(doc)
    ids: dict[str, str] = {}
    named = set(INIT_DOCUMENTS)
    archetypes = {f"design-systems/{name}.md" for name in DESIGN_ARCHETYPES}
    for doc in docs:
        if doc.front is not None:
            check_front_matter(doc, report)
            doc_id = strip_quotes(doc.front.get("id", ""))
            if doc_id:
                if doc_id in ids:
                    report.add(doc.path, "unique-id", f"id {doc_id!r} is also the id of {ids[doc_id]}")
                ids.setdefault(doc_id, doc.path)
        elif doc.path in named or doc.path in archetypes:
            report.add(doc.path, "front-matter", "the program copies this document; it needs front matter")
        check_shape(doc, doc.path in named, report)
        check_links(doc, root, report)
        if doc.path in archetypes:
            check_design_system(doc, report)
    check_shared_paragraphs(docs, report)
    check_near_duplicates(docs, report)
    check_catalog(root, docs, report)
    if complete:
        check_complete(root, files, dirs, docs, report)
    return report


def write_catalog(root: Path, out) -> None:
    files, _ = walk(root)
    docs = [load(root, rel) for rel in files if carried(rel) and rel.endswith(".md")]
    path = root / CATALOG_PATH
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(render_catalog(docs).encode("utf-8"))
    print(f"wrote {path} ({len(docs)} documents)", file=out)


def main(argv: list[str] | None = None, out=None) -> int:
    out = out or sys.stdout
    parser = argparse.ArgumentParser(description="Checks the knowledge corpus.")
    parser.add_argument("root", nargs="?", default=str(Path(__file__).resolve().parents[2] / "knowledge"),
                        help="the corpus directory (default: the repository's knowledge/)")
    parser.add_argument("--complete", action="store_true", help="also check the totals of the finished corpus")
    parser.add_argument("--write-catalog", action="store_true", help="regenerate catalog.yaml from the tree")
    args = parser.parse_args(argv)
    root = Path(args.root)
    if not root.is_dir():
        print(f"{root}: not a directory", file=out)
        return 2
    if args.write_catalog:
        write_catalog(root, out)
        return 0
    report = check(root, args.complete)
    report.print(out)
    if report.violations:
        print(f"{len(report.violations)} violation(s) in {root}", file=out)
        return 1
    print(f"corpus ok: {root}{' (complete)' if args.complete else ''}", file=out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
