# Builds the MSI from a folder that holds the four files it installs:
#
#   cmake -DVERSION=1.0.0 -DSOURCE_DIR=folder -DOUTPUT=file.msi -P make-msi.cmake
#
# FILE_VERSION, the version in the exe's version resource, is VERSION.0
# unless given. wixl (package wixl) builds the package from dravolin.wxs;
# msibuild (package msitools) then adds the PATH entry and the exe's version,
# which wixl has no element for.
cmake_minimum_required(VERSION 3.20)  # as a script of its own (-P)
foreach(input VERSION SOURCE_DIR OUTPUT)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "make-msi.cmake needs -D${input}=...")
  endif()
endforeach()
if(NOT DEFINED FILE_VERSION)
  set(FILE_VERSION ${VERSION}.0)
endif()
find_program(WIXL wixl REQUIRED)
find_program(MSIBUILD msibuild REQUIRED)

# One product code per version, the same every time that version is built.
set(upgrade_code 0016A854-0D11-4D17-8298-581EF225AEE0)
string(UUID product_code NAMESPACE ${upgrade_code} NAME "dravolin ${VERSION}" TYPE SHA1 UPPER)

get_filename_component(output "${OUTPUT}" ABSOLUTE)
file(REMOVE "${output}")
execute_process(
  COMMAND ${WIXL} --arch x64 -D Version=${VERSION} -D "ProductCode={${product_code}}"
          -o "${output}" ${CMAKE_CURRENT_LIST_DIR}/dravolin.wxs
  WORKING_DIRECTORY "${SOURCE_DIR}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "wixl failed (${status})")
endif()

# The exe is a versioned file, with the version and language of its version
# resource, so that Windows Installer's file rules treat it as one.
#
# The folder is appended to the system PATH on install ("=": set at
# install, "-": taken off again on removal, "*": the system's variable;
# "[~];" keeps what PATH holds and appends). Windows Installer writes it at
# WriteEnvironmentStrings and removes it at RemoveEnvironmentStrings, at the
# sequence numbers of its standard sequence.
execute_process(
  COMMAND ${MSIBUILD} "${output}"
    -q "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"
    -q "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('PATH', '=-*PATH', '[~];[INSTALLDIR]', 'Tool')"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)"
    -q "UPDATE `File` SET `Version` = '${FILE_VERSION}', `Language` = '1033' WHERE `File` = 'dravolin.exe'"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${output}")
  message(FATAL_ERROR "msibuild failed (${status})")
endif()
