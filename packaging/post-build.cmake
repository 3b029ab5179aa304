# Run by cpack once it has made the packages (CPACK_POST_BUILD_SCRIPTS); they
# are named in CPACK_PACKAGE_FILES.
#   - the zip: the MSI is made beside it from the zip's own files, so the two
#     always install the same thing;
#   - the .deb: its Installed-Size is set to what the package really takes.
#     cpack counts a file once more through each link to it, and so counted
#     the tool twice.

# The space the unpacked tree takes in KiB, counted as dpkg-gencontrol counts
# it: each file rounded up to whole KiB, 1 KiB for each folder and link.
function(installed_size_of tree out)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/*")
  set(kib 1)
  foreach(entry ${entries})
    file(RELATIVE_PATH path "${tree}" "${entry}")
    if(path MATCHES "^DEBIAN(/|$)")
      continue()
    endif()
    if(IS_SYMLINK "${entry}" OR IS_DIRECTORY "${entry}")
      math(EXPR kib "${kib} + 1")
    else()
      file(SIZE "${entry}" bytes)
      math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
    endif()
  endforeach()
  set(${out} ${kib} PARENT_SCOPE)
endfunction()

function(correct_installed_size deb)
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/installed-size")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot unpack ${deb}")
  endif()
  installed_size_of("${tree}" kib)
  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${deb}"
                  OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot rebuild ${deb}")
  endif()
  file(REMOVE_RECURSE "${tree}")
  message(STATUS "Installed-Size of ${deb}: ${kib} KiB")
endfunction()

function(make_msi_beside zip)
  set(files "${CPACK_TOPLEVEL_DIRECTORY}/msi-files")
  file(REMOVE_RECURSE "${files}")
  file(MAKE_DIRECTORY "${files}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${zip}" WORKING_DIRECTORY "${files}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${zip}")
  endif()
  set(VERSION ${CPACK_PACKAGE_VERSION})
  set(SOURCE_DIR "${files}")
  # Beside where cpack puts the zip; the zip named here is still in cpack's
  # own folder.
  get_filename_component(name "${zip}" NAME_WLE)
  set(OUTPUT "${CPACK_PACKAGE_DIRECTORY}/${name}.msi")
  include(${CPACK_DRAVOLIN_MSI_SCRIPT})
  file(REMOVE_RECURSE "${files}")
  message(STATUS "Package ${OUTPUT} generated.")
endfunction()

foreach(package ${CPACK_PACKAGE_FILES})
  if(package MATCHES "\\.deb$")
    correct_installed_size("${package}")
  elseif(package MATCHES "\\.zip$")
    make_msi_beside("${package}")
  endif()
endforeach()
