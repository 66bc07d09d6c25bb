"""The C library's functions that come in variants for the processor
(memmove, strlen, log2 and more): at start-up, a resolver function picks
each one's variant for the processor the program runs on, once. The static
front's layout keeps them apart from the rest: bench/hook_symbol_order.sh
places all variants of the functions the hook uses together, by processor
generation, so a processor runs its own few pages of them, and
scripts/optimize_front.py leaves them and the resolvers where the link put
them, as the resolvers are run there and give out those addresses.
"""
import re

# The instruction sets a variant's name ends in (before any further words).
_SETS = "sse2|ssse3|sse4_1|sse4_2|sse42|avx2|avx512|avx|evex512|evex|erms|fma4|fma"
VARIANT = re.compile(rf"^__(.+?)_({_SETS})(_|$)")

# Variants for processor generations, newest first; a processor picks
# mostly from one of them.
_GENERATIONS = [re.compile(p) for p in (r"_(avx512|evex512|evex)(_|$)", r"_(avx2|avx|fma4|fma)(_|$)",
                                         r"_(sse4_1|sse4_2|sse42|ssse3|erms)(_|$)")]

# BOLT's regular expressions for the functions it must leave in place:
# every variant and every resolver (BOLT names a local function "name/N"),
# and the start-up's cache-size probes, whose jump tables would otherwise
# move to a block of their own that every start maps for a few words (in
# place, they stand by the variants and their tables by the start-up's
# other constants).
BOLT_SKIP = [rf"__.+_({_SETS})(_.*)?(/[0-9]+)?", r".+_ifunc(/[0-9]+)?",
             r"(handle_amd|handle_intel|handle_zhaoxin|intel_check_word)(\.constprop\.[0-9]+)?(/[0-9]+)?"]


def family(name):
    """The function a variant is of ("memmove" for __memmove_avx_unaligned_erms), or None."""
    m = VARIANT.match(name)
    return m.group(1) if m else None


def is_resolver(name):
    """Whether `name` is the resolver that picks a function's variant."""
    return name.endswith("_ifunc")


def generation(name):
    """0 for the newest processors' variants, up to 3 for the oldest's."""
    for rank, pattern in enumerate(_GENERATIONS):
        if pattern.search(name):
            return rank
    return len(_GENERATIONS)
