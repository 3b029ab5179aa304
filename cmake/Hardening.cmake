# The hardening that Debian's dpkg-buildflags gives C++ on amd64 (with
# hardening=+all, as dpkg 1.22 has it): stack protector, stack clash
# protection, control-flow protection, fortified C library calls, format
# checks, read-only relocations with immediate binding, and position
# independent executables. The tool runs as root for /MKA, so a distribution
# must be able to ship it as it would any other package.
#
# Fortification is at level 3 (gcc 12, glibc 2.34 and later): level 2 checks
# only copies into buffers of a size known when compiling, and finds none in
# the tool; level 3 also checks those whose size is known when running.
#
# A distribution that passes its own dpkg-buildflags sets it OFF.
#
# Included before any target exists, so that every object of the build gets
# the same flags: the statically linked tool, the dynamically linked copy the
# memcheck runs use (on which `hardening-check` can be run, as it misreads a
# static PIE), the tests and the benchmarks.
#
# The sanitizer and fuzzer presets turn it off: they are for finding faults,
# never shipped, and _FORTIFY_SOURCE wants optimisation that a Debug build
# lacks. The Windows build is left as mingw-w64's linker makes it (ASLR and
# DEP are its defaults).
option(DRAVOLIN_HARDENING "Build with the hardening flags of Debian's dpkg-buildflags" ON)

if(DRAVOLIN_HARDENING AND NOT WIN32)
  # Every object is position independent and every executable a PIE. The
  # flags are given directly rather than through POSITION_INDEPENDENT_CODE,
  # whose -pie CMake puts after a target's own link options, where it would
  # turn the tool's -static-pie back into a dynamic link.
  add_compile_options(
    -fPIE
    -fstack-protector-strong
    -fstack-clash-protection
    -fcf-protection
    -Wformat
    -Werror=format-security)
  add_compile_definitions(_FORTIFY_SOURCE=3)
  add_link_options(-pie LINKER:-z,relro LINKER:-z,now)
endif()
