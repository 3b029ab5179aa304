# Run by cpack once the files are installed into its staging folder and
# before it packs them (CPACK_PRE_BUILD_SCRIPTS): the exe and the PowerShell
# module's files are signed there, so that the zip, and the MSI made from the
# zip's files, hold them signed. A machine whose execution policy is
# AllSigned, or RemoteSigned for a module copied from a share, runs only
# signed module files.
include(${CMAKE_CURRENT_LIST_DIR}/sign.cmake)
dravolin_sign("${CPACK_TEMPORARY_INSTALL_DIRECTORY}/dravolin.exe")
file(GLOB_RECURSE module_files "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/Dravolin/*.ps1"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/Dravolin/*.psm1"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/Dravolin/*.psd1"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/Dravolin/*.ps1xml")
list(SORT module_files)
foreach(module_file ${module_files})
  dravolin_sign("${module_file}")
endforeach()
