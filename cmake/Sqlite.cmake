# SQLite for the store on POSIX: target `dravolin_sqlite`.
#
# Built into the tool from its amalgamation, with the compile options that
# SQLite itself recommends for an application that needs none of its
# extras. Debian's libsqlite3 registers FTS3, FTS5, R-Tree and more at every
# open, guards every call with mutexes for threads the tool does not have, and
# counts every allocation; a run of the tool is a few milliseconds, and those
# are a large part of them.
#
# The source is SQLite 3.40.1, the release that Debian 12 ships: the
# upstream tarball as Debian's archive keeps it (the orig tarball of source
# package `sqlite3`, pinned by its SHA-256 in cmake/fetch-sqlite), with the
# upstream fixes to its core that Debian applies (cmake/sqlite/*.patch).
# cmake/fetch-sqlite makes the amalgamation once into DRAVOLIN_SQLITE_DIR,
# and the build checks it against the SHA-256 below before using it.
#
# DRAVOLIN_SYSTEM_SQLITE=ON links Debian's libsqlite3 instead, as a
# distribution that builds against its own library would.
option(DRAVOLIN_SYSTEM_SQLITE "Link the system's libsqlite3 instead of building SQLite in" OFF)

if(DRAVOLIN_SYSTEM_SQLITE)
  if(DRAVOLIN_STATIC_TOOL)
    find_library(SQLite3_LIBRARY NAMES libsqlite3.a sqlite3)
  endif()
  find_package(SQLite3 REQUIRED)
  add_library(dravolin_sqlite INTERFACE)
  target_link_libraries(dravolin_sqlite INTERFACE SQLite::SQLite3)
  return()
endif()

set(DRAVOLIN_SQLITE_VERSION 3.40.1)
set(DRAVOLIN_SQLITE_SHA256 d372a363898ed908e456f954319838990dc7b1ead99e90750e0b895e2ea3f317)
# One folder for every preset of the checkout, outside the sources.
set(DRAVOLIN_SQLITE_DIR ${CMAKE_SOURCE_DIR}/build/sqlite-${DRAVOLIN_SQLITE_VERSION}
    CACHE PATH "Folder of SQLite's amalgamation (made there by cmake/fetch-sqlite)")

set(sqlite_source ${DRAVOLIN_SQLITE_DIR}/sqlite3.c)
if(EXISTS ${sqlite_source})
  file(SHA256 ${sqlite_source} sqlite_sha256)
endif()
if(NOT sqlite_sha256 STREQUAL DRAVOLIN_SQLITE_SHA256)
  message(STATUS "Making SQLite ${DRAVOLIN_SQLITE_VERSION}'s amalgamation in ${DRAVOLIN_SQLITE_DIR}")
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/cmake/fetch-sqlite ${DRAVOLIN_SQLITE_DIR}
                  RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "cmake/fetch-sqlite failed (${fetched}); "
                        "or configure with -DDRAVOLIN_SYSTEM_SQLITE=ON")
  endif()
  file(SHA256 ${sqlite_source} sqlite_sha256)
  if(NOT sqlite_sha256 STREQUAL DRAVOLIN_SQLITE_SHA256)
    message(FATAL_ERROR "${sqlite_source}: SHA-256 ${sqlite_sha256}, "
                        "not the pinned ${DRAVOLIN_SQLITE_SHA256}")
  endif()
endif()

add_library(dravolin_sqlite STATIC ${sqlite_source})
# The Debian source package the amalgamation was made from, which the .deb's
# Static-Built-Using names for this library (packaging/post-build.cmake).
file(READ ${DRAVOLIN_SQLITE_DIR}/debian-source sqlite_debian_source)
string(STRIP "${sqlite_debian_source}" sqlite_debian_source)
file(WRITE ${CMAKE_BINARY_DIR}/built-in-sources.txt
     "libdravolin_sqlite.a\t${sqlite_debian_source}\n")
target_include_directories(dravolin_sqlite SYSTEM PUBLIC ${DRAVOLIN_SQLITE_DIR})
# The options SQLite recommends (its "compile.html", "Recommended Compile-time
# Options"), less three the store cannot have: SQLITE_OMIT_DECLTYPE (the
# schema check asks for columns' metadata), SQLITE_OMIT_AUTOINIT (tests open
# connections of their own) and SQLITE_DQS=0: a schema that an administrator
# wrote with a double-quoted string still parses, as it does in the sqlite3
# program (SQLITE_DQS=2), while the tool's own statements get no such grace.
target_compile_definitions(dravolin_sqlite PRIVATE
  SQLITE_DQS=2
  SQLITE_THREADSAFE=0
  SQLITE_DEFAULT_MEMSTATUS=0
  SQLITE_LIKE_DOESNT_MATCH_BLOBS
  SQLITE_MAX_EXPR_DEPTH=0
  SQLITE_OMIT_DEPRECATED
  SQLITE_OMIT_PROGRESS_CALLBACK
  SQLITE_OMIT_SHARED_CACHE
  SQLITE_USE_ALLOCA
  SQLITE_OMIT_LOAD_EXTENSION
  # A run makes a handful of statements on one connection: no lookaside
  # buffers and no page-cache slab to fault in at its start.
  SQLITE_OMIT_LOOKASIDE
  SQLITE_DEFAULT_PCACHE_INITSZ=0
  # The schema check.
  SQLITE_ENABLE_COLUMN_METADATA
  # What configure finds on Linux: a commit syncs with fdatasync, not fsync,
  # and a page is read or written with one pread64 or pwrite64 call, not a
  # seek and a read or write.
  HAVE_FDATASYNC=1
  HAVE_PREAD64=1
  HAVE_PWRITE64=1
  HAVE_USLEEP=1
  HAVE_LOCALTIME_R=1
  HAVE_GMTIME_R=1
  HAVE_STRCHRNUL=1)
# Third-party code: its warnings are not the tool's, and the sanitizer and
# fuzzer builds leave it as Debian's library was, uninstrumented.
target_compile_options(dravolin_sqlite PRIVATE -w -fno-sanitize=all)
# A function or table the tool never reaches is left out of a static tool's
# image (--gc-sections).
target_compile_options(dravolin_sqlite PRIVATE -ffunction-sections -fdata-sections)
target_link_libraries(dravolin_sqlite PUBLIC m)
