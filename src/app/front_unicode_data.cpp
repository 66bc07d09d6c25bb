// The Unicode library's common data, as the static front links it: an
// archive with no entries. What the hook's checks ask of that library
// (white space, letters, upper case, general categories, lower-casing in the
// root locale) is compiled into its code and needs no data; its full data
// archive (about 31 MB, of locales, collation and conversion tables) would
// make up four fifths of the front, which the kernel maps and tears down on
// every call of the base. A lookup that does need the archive finds nothing
// and reports its usual "missing data" error instead of an answer.
// `tests/cli/startup_deps.sh` checks that the front stays small.

#include <unicode/udata.h>
#include <unicode/utypes.h>

#include <cstddef>
#include <cstdint>

namespace {

// The layout of a common data archive's header and table of contents.
struct EmptyCommonData {
  std::uint16_t header_size;
  std::uint8_t magic1;
  std::uint8_t magic2;
  UDataInfo info;
  char padding[8];
  std::uint32_t count;
  std::uint32_t reserved;
  std::uint32_t first_entry[2];
};
static_assert(sizeof(UDataInfo) == 20 && offsetof(EmptyCommonData, count) == 32,
              "the archive header must be 32 bytes");

}  // namespace

extern "C" {
alignas(16) extern const EmptyCommonData U_ICUDATA_ENTRY_POINT;
alignas(16) const EmptyCommonData U_ICUDATA_ENTRY_POINT = {
    32,
    0xda,
    0x27,
    {sizeof(UDataInfo), 0, U_IS_BIG_ENDIAN, U_CHARSET_FAMILY, U_SIZEOF_UCHAR, 0, {0x43, 0x6d, 0x6e, 0x44},  // "CmnD"
     {1, 0, 0, 0}, {0, 0, 0, 0}},
    {0, 0, 0, 0, 0, 0, 0, 0},
    0,
    0,
    {0, 0},
};
}
