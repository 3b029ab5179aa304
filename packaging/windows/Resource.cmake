# The Windows exe's version resource and embedded manifest, made by mingw's
# windres from files configured with the project's version.
if(NOT WIN32)
  return()
endif()
enable_language(RC)
set(resource_dir ${CMAKE_BINARY_DIR}/packaging/windows)
set(DRAVOLIN_MANIFEST ${resource_dir}/dravolin.manifest)
configure_file(${CMAKE_CURRENT_LIST_DIR}/dravolin.manifest.in ${DRAVOLIN_MANIFEST} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/dravolin.rc.in ${resource_dir}/dravolin.rc @ONLY)
target_sources(dravolin PRIVATE ${resource_dir}/dravolin.rc)
# windres does not see the manifest as a dependency of the resource.
set_property(SOURCE ${resource_dir}/dravolin.rc APPEND PROPERTY OBJECT_DEPENDS
             ${DRAVOLIN_MANIFEST})
