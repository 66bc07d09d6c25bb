#!/usr/bin/env python3
"""A generated source tree unlike bench/ci_scan.sh's web tree, for timing
`ci` on shapes it was not tuned on.

Usage: ci_tree.py ROOT COUNT [--seed N] [--mix NAME]

COUNT files in all: JS/JSX and ES modules, Go, Java, Rust, C and C++
sources and headers, shell scripts, JSON (package manifests, fixtures,
lock files), SQL, Markdown and a few binaries, in deep and in wide folders,
some names in other cases (`Widget.JSX`, `MAIN.GO`); sizes are drawn from a
log-normal spread (most files a few KB, many under 200 bytes), a few files
are minified bundles or generated code of 100 KB to 2 MB, a few carry
binary bytes under a source extension, and a few hold a planted secret
(some deep inside a large file). The mix names a set of weights: "tuning"
is the tree to tune on; "holdout" weighs the kinds otherwise and is meant
to be measured only, with a seed of its own.
"""
import argparse
import math
import os
import random

WORDS = ("account amount batch buffer cart channel checkout cursor device draft event field frame "
         "graph handle header invoice job kernel ledger limit member metric node offset packet page "
         "payload queue record region retry route sample schema session shard signal slot stock "
         "stream tenant ticket timer track upload vector widget window worker").split()

# Kinds: (name, extensions, line maker, log-normal median bytes)
MIXES = {
    "tuning": {"js": 14, "jsx": 8, "mjs": 2, "go": 12, "java": 10, "rs": 8, "c": 4, "h": 7, "hpp": 4, "cc": 3,
               "sh": 4, "json": 7, "sql": 3, "md": 4, "tiny": 8, "upper": 2},
    "holdout": {"js": 9, "jsx": 12, "mjs": 4, "go": 7, "java": 14, "rs": 5, "c": 6, "h": 4, "hpp": 6, "cc": 5,
                "sh": 6, "json": 10, "sql": 5, "md": 2, "tiny": 4, "upper": 3},
}
MEDIAN_BYTES = {"js": 2600, "jsx": 2200, "mjs": 1800, "go": 3400, "java": 4200, "rs": 3000, "c": 3600,
                "h": 1500, "hpp": 2400, "cc": 4000, "sh": 900, "json": 1200, "sql": 1600, "md": 1400}


class Lines:
    def __init__(self, rng):
        self.rng = rng

    def pick(self, *choices, last):
        # The first choice whose cut-off the draw is below, else `last`.
        r = self.rng.random()
        for cut, make in choices:
            if r < cut:
                return make()
        return last()

    def word(self):
        return self.rng.choice(WORDS)

    def camel(self):
        return self.word() + self.word().capitalize()

    def pascal(self):
        return self.word().capitalize() + self.word().capitalize()

    def snake(self):
        return self.word() + "_" + self.word()

    def number(self):
        return self.rng.randint(0, 4096)

    def js(self):
        return self.pick(
            (0.15, lambda: f"import {{ {self.camel()}, {self.camel()} }} from './{self.word()}/{self.word()}.js';"),
            (0.35, lambda: f"export async function {self.camel()}({self.camel()}, {{ {self.word()} = {self.number()} }} = {{}}) {{"),
            (0.55, lambda: f"  const {self.camel()} = await fetch(`/api/{self.word()}/${{{self.word()}}}`, {{ method: 'POST' }});"),
            (0.7, lambda: f"  if (!{self.camel()}?.{self.word()}) throw new Error('{self.word()} {self.word()} missing');"),
            (0.85, lambda: f"  return {self.camel()}.map(({self.word()}) => ({{ ...{self.word()}, {self.word()}: {self.number()} }}));"),
            last=lambda: "}")

    def mjs(self):
        return self.js()

    def jsx(self):
        return self.pick(
            (0.25, lambda: f"  <{self.pascal()} {self.word()}={{{self.camel()}}} onClick={{() => set{self.pascal()}({self.number()})}} />"),
            (0.45, lambda: f"    <div className=\"{self.word()}-{self.word()}\">{{{self.camel()}.{self.word()}}}</div>"),
            last=lambda: self.js())

    def go(self):
        return self.pick(
            (0.2, lambda: f"func ({self.word()[0]} *{self.pascal()}) {self.pascal()}(ctx context.Context, {self.word()} int) error {{"),
            (0.45, lambda: f"\tif err := {self.word()[0]}.{self.word()}.{self.pascal()}(ctx, {self.number()}); err != nil {{"),
            (0.6, lambda: f"\t\treturn fmt.Errorf(\"{self.word()} {self.word()}: %w\", err)"),
            (0.8, lambda: f"\t{self.camel()} := make(map[string]{self.pascal()}, {self.number()})"),
            last=lambda: "}")

    def java(self):
        return self.pick(
            (0.15, lambda: f"    @Override\n    public {self.pascal()} {self.camel()}(final {self.pascal()} {self.camel()}) {{"),
            (0.4, lambda: f"        final List<{self.pascal()}> {self.camel()} = {self.camel()}.stream().filter(x -> x.{self.camel()}() > {self.number()}).toList();"),
            (0.6, lambda: f"        LOG.debug(\"{self.word()} {{}} {self.word()} {{}}\", {self.camel()}, {self.camel()});"),
            (0.8, lambda: f"    private static final int {self.word().upper()}_{self.word().upper()} = {self.number()};"),
            last=lambda: "    }")

    def rs(self):
        return self.pick(
            (0.2, lambda: f"pub fn {self.snake()}(&mut self, {self.word()}: &{self.pascal()}) -> Result<{self.pascal()}, Error> {{"),
            (0.45, lambda: f"    let {self.snake()} = self.{self.word()}.get(&{self.word()}).ok_or(Error::{self.pascal()})?;"),
            (0.65, lambda: f"    match {self.word()} {{ {self.pascal()}::{self.pascal()} => {self.number()}, _ => 0 }};"),
            (0.8, lambda: f"#[derive(Debug, Clone, PartialEq)]\npub struct {self.pascal()} {{ {self.word()}: u32 }}"),
            last=lambda: "}")

    def c(self):
        return self.pick(
            (0.2, lambda: f"static int {self.snake()}(struct {self.snake()} *{self.word()}, size_t {self.word()})\n{{"),
            (0.45, lambda: f"\tif ({self.word()}->{self.word()} > {self.number()})\n\t\treturn -EINVAL;"),
            (0.7, lambda: f"\tmemcpy({self.word()}->{self.word()}, {self.word()}, sizeof(*{self.word()}) * {self.number()});"),
            last=lambda: "}")

    def h(self):
        return self.pick(
            (0.3, lambda: f"#define {self.word().upper()}_{self.word().upper()} {self.number()}"),
            (0.6, lambda: f"int {self.snake()}(struct {self.snake()} *{self.word()}, unsigned {self.word()});"),
            (0.8, lambda: f"struct {self.snake()} {{\n\tuint32_t {self.word()};\n\tvoid *{self.word()};\n}};"),
            last=lambda: f"/* {self.word()} {self.word()} {self.word()} for the {self.word()} path */")

    def hpp(self):
        return self.pick(
            (0.3, lambda: f"  [[nodiscard]] std::optional<{self.pascal()}> {self.camel()}(std::string_view {self.word()}) const;"),
            (0.5, lambda: f"template <typename T>\nclass {self.pascal()} final : public {self.pascal()}<T> {{"),
            (0.7, lambda: f"  std::vector<std::unique_ptr<{self.pascal()}>> {self.word()}_;"),
            last=lambda: self.h())

    def cc(self):
        return self.pick(
            (0.3, lambda: f"  for (const auto& {self.word()} : {self.word()}_) total += {self.word()}->{self.camel()}({self.number()});"),
            (0.5, lambda: f"  if (auto it = {self.word()}_.find({self.word()}); it != {self.word()}_.end()) return it->second;"),
            (0.7, lambda: self.hpp()),
            last=lambda: self.c())

    def sh(self):
        return self.pick(
            (0.3, lambda: f"if [ -n \"${{{self.word().upper()}:-}}\" ]; then {self.word()}_{self.word()} \"$@\"; fi"),
            (0.6, lambda: f"  {self.word()}=\"$(dirname \"$0\")/{self.word()}.{self.word()}\""),
            last=lambda: f"echo \"{self.word()} {self.word()}: ${{{self.word()}}}\" >&2")

    def sql(self):
        return self.pick(
            (0.3, lambda: f"CREATE TABLE {self.snake()} (id BIGSERIAL PRIMARY KEY, {self.word()} TEXT NOT NULL, {self.word()} INT);"),
            last=lambda: f"SELECT {self.word()}, {self.word()} FROM {self.snake()} WHERE {self.word()} > {self.number()} ORDER BY id;")

    def md(self):
        return f"The {self.word()} keeps its {self.word()} until the {self.word()} is {self.word()}ed."

    def json_text(self, size):
        parts = ["{\n"]
        total = 2
        i = 0
        while total < size:
            line = f'  "{self.word()}_{i}": {{"{self.word()}": {self.number()}, "{self.word()}": "{self.word()}-{self.word()}"}},\n'
            parts.append(line)
            total += len(line)
            i += 1
        parts.append(f'  "{self.word()}": true\n}}\n')
        return "".join(parts)

    def lock_text(self, size):
        parts = ['{\n  "name": "app",\n  "lockfileVersion": 3,\n  "packages": {\n']
        total = 60
        while total < size:
            name = f"{self.word()}-{self.word()}"
            digest = "".join(self.rng.choice("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/")
                             for _ in range(86))
            line = (f'    "node_modules/{name}": {{\n      "version": "{self.rng.randint(0, 9)}.{self.rng.randint(0, 30)}.0",\n'
                    f'      "resolved": "https://registry.example.test/{name}/-/{name}.tgz",\n'
                    f'      "integrity": "sha512-{digest}=="\n    }},\n')
            parts.append(line)
            total += len(line)
        parts.append('    "": {}\n  }\n}\n')
        return "".join(parts)


def lines_to_size(make, size):
    parts, total = [], 0
    while total < size:
        line = make()
        parts.append(line)
        total += len(line) + 1
    return "\n".join(parts) + "\n"


def minified(lines, size):
    parts, total = ["!function(e,t){"], 15
    while total < size:
        piece = (f"var {lines.word()[0]}{lines.number()}=function({lines.word()[0]},{lines.word()[0]})"
                 f"{{return {lines.word()[0]}.{lines.word()}({lines.number()})||\"{lines.word()}\"}};")
        parts.append(piece)
        total += len(piece)
    parts.append("}(this);")
    return "".join(parts)  # one line, no newline at its end, as bundlers write


SECRETS = [
    ('const awsKey = "AKIA{0}";', lambda r: "".join(r.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567") for _ in range(16))),
    ('token := "ghp_{0}"', lambda r: "".join(r.choice("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456789") for _ in range(36))),
    ('api_key = "{0}"', lambda r: "".join(r.choice("abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(32))),
    ('String secret = "sk-proj-{0}";', lambda r: "".join(r.choice("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456789") for _ in range(40))),
    ("-----BEGIN RSA PRIVATE KEY-----\n{0}\n-----END RSA PRIVATE KEY-----",
     lambda r: "".join(r.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") for _ in range(64))),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("count", type=int)
    parser.add_argument("--seed", type=int, default=85001)
    parser.add_argument("--mix", choices=sorted(MIXES), default="tuning")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    lines = Lines(rng)
    mix = MIXES[args.mix]
    kinds, weights = list(mix), list(mix.values())
    count = args.count

    # Folders: a few wide ones, and chains up to a dozen deep.
    folders = []
    tops = ["src", "pkg", "internal", "lib", "cmd", "app", "Services", "third_party", "scripts", "db", "docs"]
    for i in range(max(8, count // 60)):
        depth = min(12, max(1, int(rng.lognormvariate(1.0, 0.6))))
        folders.append(os.path.join(rng.choice(tops), *(f"{rng.choice(WORDS)}{rng.randint(0, 9)}" for _ in range(depth))))
    wide = [os.path.join(rng.choice(tops), f"{rng.choice(WORDS)}_generated") for _ in range(3)]

    def folder_for():
        return rng.choice(wide) if rng.random() < 0.12 else rng.choice(folders)

    def size_for(kind):
        return min(90_000, max(40, int(rng.lognormvariate(math.log(MEDIAN_BYTES[kind]), 1.1))))

    ext_of = {"js": "js", "jsx": "jsx", "mjs": "mjs", "go": "go", "java": "java", "rs": "rs", "c": "c", "h": "h",
              "hpp": "hpp", "cc": "cc", "sh": "sh", "json": "json", "sql": "sql", "md": "md"}
    made = set()

    def write(rel, text):
        path = os.path.join(args.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        mode = "wb" if isinstance(text, bytes) else "w"
        with open(path, mode, **({} if mode == "wb" else {"encoding": "utf-8"})) as f:
            f.write(text)
        made.add(rel)

    def unique(folder, stem, ext):
        rel = os.path.join(folder, f"{stem}.{ext}")
        n = 0
        while rel in made:
            n += 1
            rel = os.path.join(folder, f"{stem}{n}.{ext}")
        return rel

    specials = max(4, count // 500)  # bundles, generated files, lock files, binaries
    planted = max(3, count // 1500)
    secret_at = set(rng.sample(range(count), planted))
    for i in range(count):
        if i < specials:
            which = i % 4
            size = int(rng.uniform(100_000, 2_000_000))
            if which in (0, 1):
                if which == 0:
                    rel = unique(os.path.join("web", "public", "assets"), f"bundle.{rng.getrandbits(32):08x}.min", "js")
                    text = minified(lines, size)
                else:
                    kind = rng.choice(["go", "java", "cc", "js"])
                    rel = unique(rng.choice(wide), f"{lines.snake()}_pb", ext_of[kind])
                    text = lines_to_size(getattr(lines, kind), size)
                if rng.random() < 0.5:  # a secret deep inside a large file, mid-line in a bundle
                    shape, value = SECRETS[rng.randrange(4)]
                    cut = rng.randint(len(text) // 4, len(text))
                    if which == 1:
                        cut = text.rfind("\n", 0, cut) + 1
                    text = text[:cut] + shape.format(value(rng)) + ("\n" if which == 1 else "") + text[cut:]
                write(rel, text)
            elif which == 2:
                write(unique(rng.choice(folders), "package-lock", "json"), lines.lock_text(size // 2))
            else:
                blob = bytes(rng.getrandbits(8) for _ in range(rng.randint(2_000, 60_000)))
                write(unique(rng.choice(folders), lines.camel(), rng.choice(["js", "ts", "go", "h"])), b"\0" + blob)
            continue
        kind = rng.choices(kinds, weights)[0]
        folder = folder_for()
        if kind == "tiny":
            ext = rng.choice(["js", "go", "h", "rs", "sh", "json"])
            body = {"js": "export * from './{0}.js';\n", "go": "package {0}\n", "h": "#pragma once\n",
                    "rs": "pub mod {0};\n", "sh": "#!/bin/sh\nexec {0} \"$@\"\n", "json": "{{}}\n"}[ext]
            rel, text = unique(folder, rng.choice(["index", "mod", "doc", lines.word()]), ext), body.format(lines.word())
        elif kind == "upper":
            stem, ext = rng.choice([("Widget", "JSX"), ("MAIN", "GO"), ("Config", "JSON"), ("Util", "H"),
                                    ("Build", "SH"), ("Api", "Java"), ("README", "MD"), ("Index", "JS")])
            base = {"JSX": "jsx", "GO": "go", "JSON": "json", "H": "h", "SH": "sh", "Java": "java", "MD": "md",
                    "JS": "js"}[ext]
            size = size_for(base)
            text = lines.json_text(size) if base == "json" else lines_to_size(getattr(lines, base), size)
            rel = unique(folder, stem, ext)
        else:
            size = size_for(kind)
            text = lines.json_text(size) if kind == "json" else lines_to_size(getattr(lines, kind), size)
            rel = unique(folder, f"{lines.snake() if kind in ('go', 'rs', 'c', 'cc', 'h', 'sh', 'sql') else lines.camel()}",
                         ext_of[kind])
        if i in secret_at and kind not in ("md", "sql"):
            shape, value = rng.choice(SECRETS)
            cut = rng.randint(0, len(text))
            cut = text.rfind("\n", 0, cut) + 1
            text = text[:cut] + shape.format(value(rng)) + "\n" + text[cut:]
        write(rel, text)


if __name__ == "__main__":
    main()
