# Third-party libraries, all from Debian's packages (scripts/setup.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)

pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(ONIG REQUIRED IMPORTED_TARGET oniguruma)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(CMARK REQUIRED IMPORTED_TARGET libcmark-gfm)

find_path(TOMLPP_INCLUDE_DIR toml++/toml.h REQUIRED)
find_path(DTL_INCLUDE_DIR dtl/dtl.hpp REQUIRED)
find_path(EIGEN3_INCLUDE_DIR Eigen/Core PATH_SUFFIXES eigen3 REQUIRED)
find_library(UTF8PROC_LIBRARY utf8proc REQUIRED)
find_library(CMARK_EXT_LIBRARY cmark-gfm-extensions REQUIRED)
find_library(SOURCE_HIGHLIGHT_LIBRARY source-highlight REQUIRED)

add_library(tolvar_dep_dtl INTERFACE)
target_include_directories(tolvar_dep_dtl SYSTEM INTERFACE ${DTL_INCLUDE_DIR})
add_library(tolvar_dep_eigen INTERFACE)
target_include_directories(tolvar_dep_eigen SYSTEM INTERFACE ${EIGEN3_INCLUDE_DIR})

# Start-up: `tolvar hook` runs around every tool call of the base, so the
# program's start must not grow with the libraries it uses. Every library
# that Debian ships as a static archive is linked from that archive, fmt's
# compiled part is a static library of ours, and the executable carries its own libstdc++ and libgcc
# (src/app/CMakeLists.txt): the dynamic loader then has only the C library to
# map and resolve. Libraries shipped only as shared objects (libzip, libcurl,
# Oniguruma), and libcrypto, whose static archive alone doubled the start's
# relocations, are loaded on first use through dlopen, never linked into the
# executable; tests/cli/startup_deps.sh fails when one slips in.
function(tolvar_static_archive var name)
  find_library(${var} NAMES lib${name}.a REQUIRED)
endfunction()
tolvar_static_archive(ICUI18N_STATIC icui18n)
tolvar_static_archive(ICUUC_STATIC icuuc)
tolvar_static_archive(ICUDATA_STATIC icudata)
tolvar_static_archive(PCRE2_STATIC pcre2-8)
tolvar_static_archive(UTF8PROC_STATIC utf8proc)
tolvar_static_archive(CMARK_STATIC cmark-gfm)
tolvar_static_archive(CMARK_EXT_STATIC cmark-gfm-extensions)
tolvar_static_archive(SOURCE_HIGHLIGHT_STATIC source-highlight)
tolvar_static_archive(BOOST_REGEX_STATIC boost_regex)
tolvar_static_archive(STEMMER_STATIC stemmer)
tolvar_static_archive(ZLIB_STATIC z)

# fmt: the headers, with its out-of-line parts compiled once into a static
# library of ours (Debian ships only the shared one).
add_library(tolvar_dep_fmt STATIC ${CMAKE_SOURCE_DIR}/src/third_party/fmt_library.cpp)
target_include_directories(tolvar_dep_fmt SYSTEM PUBLIC $<TARGET_PROPERTY:fmt::fmt,INTERFACE_INCLUDE_DIRECTORIES>)
set_target_properties(tolvar_dep_fmt PROPERTIES UNITY_BUILD OFF)
# toml++ likewise: its implementation compiled once (src/third_party/toml_library.cpp),
# every other unit compiled against its declarations.
add_library(tolvar_dep_tomlpp STATIC ${CMAKE_SOURCE_DIR}/src/third_party/toml_library.cpp)
target_include_directories(tolvar_dep_tomlpp SYSTEM PUBLIC ${TOMLPP_INCLUDE_DIR})
target_compile_definitions(tolvar_dep_tomlpp PUBLIC TOML_HEADER_ONLY=0)
set_target_properties(tolvar_dep_tomlpp PROPERTIES UNITY_BUILD OFF)
# In the sanitizer build the two libraries keep their checks but are
# optimised: every test process formats text and reads the message catalogs
# through them.
if(TOLVAR_SANITIZE)
  target_compile_options(tolvar_dep_fmt PRIVATE -O1)
  target_compile_options(tolvar_dep_tomlpp PRIVATE -O1)
endif()
add_library(tolvar_dep_icu INTERFACE)
target_include_directories(tolvar_dep_icu SYSTEM INTERFACE ${ICU_INCLUDE_DIRS})
target_link_libraries(tolvar_dep_icu INTERFACE ${ICUI18N_STATIC} ${ICUUC_STATIC} ${ICUDATA_STATIC} ${CMAKE_DL_LIBS}
  Threads::Threads)
add_library(tolvar_dep_utf8proc INTERFACE)
target_link_libraries(tolvar_dep_utf8proc INTERFACE ${UTF8PROC_STATIC})
# libcrypto: headers only. Linked statically, its provider tables doubled the
# relocations of every start; platform/sha256 opens the shared object on first use.
add_library(tolvar_dep_crypto_headers INTERFACE)
target_include_directories(tolvar_dep_crypto_headers SYSTEM INTERFACE ${OPENSSL_INCLUDE_DIRS})
add_library(tolvar_dep_pcre2 INTERFACE)
target_include_directories(tolvar_dep_pcre2 SYSTEM INTERFACE ${PCRE2_INCLUDE_DIRS})
target_link_libraries(tolvar_dep_pcre2 INTERFACE ${PCRE2_STATIC})
target_compile_definitions(tolvar_dep_pcre2 INTERFACE PCRE2_CODE_UNIT_WIDTH=8 PCRE2_STATIC)
add_library(tolvar_dep_cmark INTERFACE)
target_include_directories(tolvar_dep_cmark SYSTEM INTERFACE ${CMARK_INCLUDE_DIRS})
target_link_libraries(tolvar_dep_cmark INTERFACE ${CMARK_EXT_STATIC} ${CMARK_STATIC})
target_compile_definitions(tolvar_dep_cmark INTERFACE CMARK_GFM_STATIC_DEFINE CMARK_GFM_EXTENSIONS_STATIC_DEFINE)
# libzip: headers only; the proof pack opens the shared object on first use.
add_library(tolvar_dep_zip_headers INTERFACE)
target_include_directories(tolvar_dep_zip_headers SYSTEM INTERFACE ${LIBZIP_INCLUDE_DIRS})
# libcurl: headers only; platform/curl_library opens the shared object on first use.
add_library(tolvar_dep_curl_headers INTERFACE)
target_include_directories(tolvar_dep_curl_headers SYSTEM INTERFACE ${CURL_INCLUDE_DIRS})
# Snowball's stemmers: the keyword index folds English words to their stems.
find_path(STEMMER_INCLUDE_DIR libstemmer.h REQUIRED)
add_library(tolvar_dep_stemmer INTERFACE)
target_include_directories(tolvar_dep_stemmer SYSTEM INTERFACE ${STEMMER_INCLUDE_DIR})
target_link_libraries(tolvar_dep_stemmer INTERFACE ${STEMMER_STATIC})
# zlib: its CRC-32 checks the stored keyword index of the corpus.
add_library(tolvar_dep_zlib INTERFACE)
target_link_libraries(tolvar_dep_zlib INTERFACE ${ZLIB_STATIC})
add_library(tolvar_dep_source_highlight INTERFACE)
target_link_libraries(tolvar_dep_source_highlight INTERFACE ${SOURCE_HIGHLIGHT_STATIC} ${BOOST_REGEX_STATIC})

find_package(GTest)
find_package(benchmark)
