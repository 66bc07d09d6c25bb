// toml++'s parser and printers, compiled once for the whole program. Debian
// ships toml++ only as a shared library, which the start-up design keeps out
// of the executable, and using it header-only compiled the whole parser
// again in every unit that reads TOML.

#define TOML_IMPLEMENTATION 1
#include <toml++/toml.h>
