# Run by cpack once the files are installed into its staging folder and
# before it packs them (CPACK_PRE_BUILD_SCRIPTS): the exe is signed there, so
# that the zip, and the MSI made from the zip's files, hold the signed exe.
include(${CMAKE_CURRENT_LIST_DIR}/sign.cmake)
dravolin_sign("${CPACK_TEMPORARY_INSTALL_DIRECTORY}/dravolin.exe")
