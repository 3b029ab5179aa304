# Packages: `cpack` in a build folder makes the zip of the Windows build or
# the .deb of the Linux build. `packaging/check-packages` looks inside both.
set(CPACK_PACKAGE_NAME dravolin)
set(CPACK_PACKAGE_VENDOR "dravolin")
set(CPACK_PACKAGE_CONTACT "dravolin maintainers <dravolin@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Shows and changes the Velocan client's per-service TCP performance overrides")
set(CPACK_PACKAGE_DESCRIPTION
    "dravolin shows the Velocan client's per-service performance overrides beside the TCP/IP\n\
stack's own defaults, changes, copies or removes them, clears them all, and sets the\n\
machine's TCP keepalive timing. Its help page, dravolin.htm, lies beside the executable.")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "dravolin-${PROJECT_VERSION}-windows-x86_64")
  # The three files sit at the top of the zip, ready to be unpacked anywhere.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION admin)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # With no $BROWSER set, /HELPDETAILS hands its page to xdg-open.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
  if(DRAVOLIN_STATIC_TOOL)
    # A statically linked tool needs no shared library: no Depends at all.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  else()
    # A dynamically linked tool gets its Depends from dpkg-shlibdeps (dpkg-dev).
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()

include(CPack)
