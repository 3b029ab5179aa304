# Run by cpack once it has made the packages (CPACK_POST_BUILD_SCRIPTS); they
# are named in CPACK_PACKAGE_FILES.
#   - the zip: the MSI is made beside it from the zip's own files, so the two
#     always install the same thing, and signed when a certificate is named;
#   - the .deb: its Installed-Size is set to what the package really takes
#     (cpack counts a file once more through each link to it, and so counted
#     the tool twice), and a statically linked tool's package gets its
#     Static-Built-Using field.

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

# The Debian source packages, each as "name (= version)", of what the link
# map `map` says was linked into the tool from outside its build folder:
# each library that gave a member, and each start file. dpkg says which
# package holds each file and which source package, at which version, built
# it, so the field names what this build really used.
function(static_built_using map out)
  get_filename_component(build_dir "${map}" DIRECTORY)
  # GNU ld's map names a member at the start of a line and a start file
  # after LOAD; lld's names the file of every input section, as
  # LIBRARY(MEMBER):(SECTION) or FILE:(SECTION), after the addresses.
  file(STRINGS "${map}" members REGEX "^[^ (]+\\.a\\(")
  file(STRINGS "${map}" loads REGEX "^LOAD /[^ ]+\\.o$")
  file(STRINGS "${map}" inputs REGEX " [^ (]+\\.a\\([^ ()]*\\):\\(| /[^ (]+\\.o:\\(")
  foreach(line ${inputs})
    string(REGEX MATCH " ([^ (]+\\.a)\\([^ ()]*\\):\\(| (/[^ (]+\\.o):\\(" input "${line}")
    list(APPEND members "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  endforeach()
  list(REMOVE_DUPLICATES members)
  # Libraries the build made from a Debian source package of its own
  # (built-in-sources.txt: the library's file name, a tab, the source).
  set(built_in)
  if(EXISTS "${build_dir}/built-in-sources.txt")
    file(STRINGS "${build_dir}/built-in-sources.txt" built_in)
  endif()
  set(paths)
  set(sources)
  foreach(line ${members} ${loads})
    string(REGEX REPLACE "^(LOAD )?([^ (]+).*" "\\2" path "${line}")
    # A library named without a folder was found in the build folder, where
    # the link ran.
    file(REAL_PATH "${path}" path BASE_DIRECTORY "${build_dir}")
    string(FIND "${path}" "${build_dir}/" in_build)
    if(NOT in_build EQUAL 0)
      list(APPEND paths "${path}")
      continue()
    endif()
    get_filename_component(name "${path}" NAME)
    foreach(entry ${built_in})
      string(REGEX MATCH "^([^\t]+)\t(.+)$" matched "${entry}")
      if(matched AND CMAKE_MATCH_1 STREQUAL name)
        list(APPEND sources "${CMAKE_MATCH_2}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES paths)
  if(NOT paths)
    message(FATAL_ERROR "${map} names no library linked into the tool")
  endif()
  execute_process(COMMAND dpkg-query --search ${paths}
                  OUTPUT_VARIABLE owners RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg does not know every file linked into the tool: ${paths}")
  endif()
  string(REGEX MATCHALL "(^|\n)[^:\n]+" packages "${owners}")
  string(REPLACE "\n" "" packages "${packages}")
  list(REMOVE_DUPLICATES packages)
  execute_process(COMMAND dpkg-query --show "--showformat=\${source:Package} (= \${source:Version})\n"
                          ${packages}
                  OUTPUT_VARIABLE dpkg_sources RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-query cannot name the sources of ${packages}")
  endif()
  string(STRIP "${dpkg_sources}" dpkg_sources)
  string(REPLACE "\n" ";" dpkg_sources "${dpkg_sources}")
  list(APPEND sources ${dpkg_sources})
  list(REMOVE_DUPLICATES sources)
  list(SORT sources)
  list(JOIN sources ", " field)
  set(${out} "${field}" PARENT_SCOPE)
endfunction()

# Sets the .deb's Installed-Size, and the Static-Built-Using of a static tool.
function(complete_control deb)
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
  if(CPACK_DRAVOLIN_LINK_MAP)
    static_built_using("${CPACK_DRAVOLIN_LINK_MAP}" built_using)
    string(REPLACE "\nDescription:" "\nStatic-Built-Using: ${built_using}\nDescription:" control
           "${control}")
    message(STATUS "Static-Built-Using of ${deb}: ${built_using}")
  endif()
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
  include(${CPACK_DRAVOLIN_SIGN_SCRIPT})
  dravolin_sign("${OUTPUT}")
  message(STATUS "Package ${OUTPUT} generated.")
endfunction()

foreach(package ${CPACK_PACKAGE_FILES})
  if(package MATCHES "\\.deb$")
    complete_control("${package}")
  elseif(package MATCHES "\\.zip$")
    make_msi_beside("${package}")
  endif()
endforeach()
