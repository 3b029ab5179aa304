# Packages: `cpack` in a build folder makes the zip and the MSI of the
# Windows build, or the .deb of the Linux build. `packaging/check-packages`
# looks inside them, installs them and runs what they install.
set(CPACK_PACKAGE_NAME dravolin)
set(CPACK_PACKAGE_VENDOR "dravolin")
set(CPACK_PACKAGE_CONTACT "dravolin maintainers <dravolin@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Shows and changes the Velocan client's per-service TCP performance overrides")
# Lines of at most 80 characters, as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION
    "dravolin shows the Velocan client's per-service performance overrides\n\
beside the TCP/IP stack's own defaults, changes, copies or removes them,\n\
clears them all, and sets the machine's TCP keepalive timing. Its help page,\n\
dravolin.htm, lies beside the executable.")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "dravolin-${PROJECT_VERSION}-windows-x86_64")
  # The four files sit at the top of the zip, ready to be unpacked anywhere.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # The MSI is made from the zip's own files, once the zip is made.
  set(CPACK_DRAVOLIN_MSI_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/windows/make-msi.cmake)
  # The exe is signed before it is packed and the MSI once it is made, when
  # the environment names a certificate (windows/sign.cmake).
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/windows/pre-build.cmake)
  set(CPACK_DRAVOLIN_SIGN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/windows/sign.cmake)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION admin)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # With no $BROWSER set, /HELPDETAILS hands its page to xdg-open.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
  if(DRAVOLIN_STATIC_TOOL)
    # A statically linked tool needs no shared library: no Depends at all.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    # ...but it holds the code of the static libraries it was linked with:
    # post-build.cmake names their Debian source packages and versions in
    # Static-Built-Using, from the link map.
    set(CPACK_DRAVOLIN_LINK_MAP ${DRAVOLIN_LINK_MAP})
  else()
    # A dynamically linked tool gets its Depends from dpkg-shlibdeps (dpkg-dev).
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()

# After the packages are made: the MSI beside the zip, signed like the exe,
# and the .deb's Installed-Size and Static-Built-Using.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/post-build.cmake)

include(CPack)
