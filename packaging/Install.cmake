# What `cmake --install` puts where, and so what the packages hold.
#
# The tool looks for its page in the folder of its real executable, so the
# two always travel together. Windows gets one flat folder, as in its zip and
# under %ProgramFiles%\dravolin from the MSI, with the licence, the
# third-party notices and the user's page as .txt files that Notepad opens.
# On Linux the tool and its page live in lib/dravolin/ and bin/ holds a
# relative link, which the tool resolves to its real location; the documents
# go where Debian's policy puts them.
if(WIN32)
  set(DRAVOLIN_TOOL_DIR .)
  # The text files get Windows' line ends, without which the Notepad of
  # Windows before 10 shows each as one long line.
  set(crlf_dir ${CMAKE_BINARY_DIR}/packaging/crlf)
  foreach(pair "doc/user-guide.md README.txt" "LICENSE LICENSE.txt"
               "packaging/windows/third-party-notices.txt THIRD-PARTY-NOTICES.txt")
    separate_arguments(pair)
    list(GET pair 0 source)
    list(GET pair 1 name)
    file(READ ${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${crlf_dir}/${name} "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    install(FILES ${crlf_dir}/${name} DESTINATION .)
  endforeach()
  # The script that applies a list of runs for Group Policy and Intune; it
  # keeps its CR LF line ends in the repository.
  install(FILES packaging/windows/dravolin-apply.cmd DESTINATION .)
  # The PowerShell module, as the folder Dravolin, with Windows' line ends
  # too: the zip carries it as it is imported or copied into a modules
  # folder, and the MSI installs it from there into
  # %ProgramFiles%\WindowsPowerShell\Modules\Dravolin\<version>.
  file(GLOB_RECURSE module_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/powershell
       ${CMAKE_SOURCE_DIR}/powershell/Dravolin/*)
  foreach(module_file ${module_files})
    file(READ powershell/${module_file} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${crlf_dir}/${module_file} "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS powershell/${module_file})
    get_filename_component(module_folder ${module_file} DIRECTORY)
    install(FILES ${crlf_dir}/${module_file} DESTINATION ${module_folder})
  endforeach()
else()
  set(DRAVOLIN_TOOL_DIR lib/dravolin)
  set(doc_dir share/doc/dravolin)

  # The manual page and the changelog are installed compressed, as Debian's
  # policy asks; -n leaves the time and name out, so a rebuild gives the same
  # bytes.
  set(gzipped ${CMAKE_BINARY_DIR}/packaging)
  foreach(source doc/dravolin.1 packaging/debian/changelog)
    get_filename_component(name ${source} NAME)
    add_custom_command(OUTPUT ${gzipped}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${gzipped}
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/${source} ${gzipped}/${name}
      COMMAND gzip -9nf ${gzipped}/${name}
      DEPENDS ${CMAKE_SOURCE_DIR}/${source}
      VERBATIM)
    list(APPEND gzipped_files ${gzipped}/${name}.gz)
  endforeach()
  add_custom_target(gzipped_documents ALL DEPENDS ${gzipped_files})

  install(FILES ${gzipped}/dravolin.1.gz DESTINATION share/man/man1)
  install(FILES doc/user-guide.md DESTINATION ${doc_dir} RENAME README.md)
  install(FILES packaging/debian/copyright ${gzipped}/changelog.gz DESTINATION ${doc_dir})

  # lintian's overrides, each with its reason; those that only a statically
  # linked tool needs come only with one.
  set(overrides ${CMAKE_BINARY_DIR}/packaging/lintian-overrides)
  file(READ packaging/debian/lintian-overrides text)
  if(DRAVOLIN_STATIC_TOOL)
    file(READ packaging/debian/lintian-overrides-static static_text)
    string(APPEND text "${static_text}")
  endif()
  file(CONFIGURE OUTPUT ${overrides} CONTENT "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               packaging/debian/lintian-overrides packaging/debian/lintian-overrides-static)
  install(FILES ${overrides} DESTINATION share/lintian/overrides RENAME dravolin)
endif()

install(TARGETS dravolin RUNTIME DESTINATION ${DRAVOLIN_TOOL_DIR})
if(NOT WIN32)
  # A stripped install also loses the compilers' .comment notes, as Debian's
  # dh_strip does; they only name the compilers that built each library.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${DRAVOLIN_TOOL_DIR}/dravolin\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()
  ")
endif()
install(FILES doc/dravolin.htm DESTINATION ${DRAVOLIN_TOOL_DIR})
# The JSON Schemas of /FO:JSON's documents and of the baseline documents,
# for the scripts and the version control that read and keep them: data
# files, which Debian keeps out of share/doc (which may be left out).
set(DRAVOLIN_SCHEMAS doc/dravolin.schema.json doc/dravolin-baseline.schema.json)
if(WIN32)
  install(FILES ${DRAVOLIN_SCHEMAS} DESTINATION .)
else()
  install(FILES ${DRAVOLIN_SCHEMAS} DESTINATION share/dravolin)
endif()
if(NOT WIN32)
  install(CODE [[
    set(link "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/dravolin")
    file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
    file(REMOVE "${link}")
    message(STATUS "Installing: ${link} -> ../lib/dravolin/dravolin")
    file(CREATE_LINK ../lib/dravolin/dravolin "${link}" SYMBOLIC)
  ]])
endif()
