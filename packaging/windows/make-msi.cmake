# Builds the MSI from a folder that holds the files it installs (the zip's):
#
#   cmake -DVERSION=1.0.0 -DSOURCE_DIR=folder -DOUTPUT=file.msi -P make-msi.cmake
#
# FILE_VERSION, the version in the exe's version resource, is VERSION.0
# unless given. wixl (package wixl) builds the package from dravolin.wxs;
# msibuild (package msitools) then adds the PATH entry and the exe's version,
# and the list entry's links, which wixl has no element for.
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

# The PowerShell module goes where both Windows PowerShell and PowerShell 7
# look for modules of all users, in a folder of its version:
# %ProgramFiles%\WindowsPowerShell\Modules\Dravolin\<version>\. Its files are
# those of the zip's Dravolin folder, listed here, so that a file the module
# gains needs no change to the package. A component per folder; since each
# version installs into a folder of its own, the components' GUIDs are
# derived from the version, as the component rules ask of a component that
# moves.
set(module_source "${SOURCE_DIR}/Dravolin")
if(NOT IS_DIRECTORY "${module_source}")
  message(FATAL_ERROR "${SOURCE_DIR} holds no Dravolin folder (the PowerShell module)")
endif()
file(GLOB_RECURSE module_files LIST_DIRECTORIES false RELATIVE "${module_source}" "${module_source}/*")
list(SORT module_files)
set(module_folders "")
foreach(file ${module_files})
  get_filename_component(folder "${file}" DIRECTORY)
  while(NOT folder STREQUAL "")
    list(APPEND module_folders "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES module_folders)
set(component_refs "")
set(file_number 0)
# The XML of the folder `folder` (relative to the module's, "" for its own),
# its files' component and the folders below it.
function(module_folder_xml folder out)
  set(xml "")
  set(files_xml "")
  foreach(file ${module_files})
    get_filename_component(parent "${file}" DIRECTORY)
    if(parent STREQUAL folder)
      math(EXPR file_number "${file_number} + 1")
      get_filename_component(name "${file}" NAME)
      set(key_path "")
      if(files_xml STREQUAL "")
        set(key_path " KeyPath=\"yes\"")
      endif()
      string(APPEND files_xml "<File Id=\"ModuleFile${file_number}\" Name=\"${name}\" Source=\"Dravolin/${file}\"${key_path}/>")
    endif()
  endforeach()
  if(NOT files_xml STREQUAL "")
    string(MAKE_C_IDENTIFIER "Module_${folder}" component_id)
    if(folder STREQUAL "")
      set(component_id ModuleRoot)
    endif()
    string(UUID guid NAMESPACE ${upgrade_code} NAME "dravolin module ${VERSION} ${folder}" TYPE SHA1 UPPER)
    string(APPEND xml "<Component Id=\"${component_id}\" Guid=\"{${guid}}\" Win64=\"yes\">${files_xml}</Component>")
    string(APPEND component_refs "<ComponentRef Id=\"${component_id}\"/>")
  endif()
  foreach(below ${module_folders})
    get_filename_component(parent "${below}" DIRECTORY)
    if(NOT below STREQUAL "" AND parent STREQUAL folder)
      get_filename_component(name "${below}" NAME)
      string(MAKE_C_IDENTIFIER "ModuleDir_${below}" below_id)
      module_folder_xml("${below}" below_xml)
      string(APPEND xml "<Directory Id=\"${below_id}\" Name=\"${name}\">${below_xml}</Directory>")
    endif()
  endforeach()
  set(${out} "${xml}" PARENT_SCOPE)
  set(component_refs "${component_refs}" PARENT_SCOPE)
  set(file_number ${file_number} PARENT_SCOPE)
endfunction()
module_folder_xml("" module_xml)
# The module's own folder holds only the version folders, and so no file:
# a component that only makes it lets the uninstall take it away again when
# no version is left in it.
string(UUID module_folder_guid NAMESPACE ${upgrade_code} NAME "dravolin module folder ${VERSION}"
       TYPE SHA1 UPPER)
get_filename_component(output_dir "${output}" DIRECTORY)
set(module_wxs "${output_dir}/dravolin-module.wxs")
file(WRITE "${module_wxs}" "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\"><Fragment>
<DirectoryRef Id=\"ProgramFiles64Folder\"><Directory Id=\"WindowsPowerShellDir\" Name=\"WindowsPowerShell\">
<Directory Id=\"ModulesDir\" Name=\"Modules\"><Directory Id=\"ModuleDir\" Name=\"Dravolin\">
<Component Id=\"ModuleFolder\" Guid=\"{${module_folder_guid}}\" Win64=\"yes\"><CreateFolder/></Component>
<Directory Id=\"ModuleVersionDir\" Name=\"${VERSION}\">${module_xml}</Directory>
</Directory></Directory></Directory></DirectoryRef>
<ComponentGroup Id=\"Module\"><ComponentRef Id=\"ModuleFolder\"/>${component_refs}</ComponentGroup>
</Fragment></Wix>
")

execute_process(
  COMMAND ${WIXL} --arch x64 -D Version=${VERSION} -D "ProductCode={${product_code}}"
          -o "${output}" ${CMAKE_CURRENT_LIST_DIR}/dravolin.wxs "${module_wxs}"
  WORKING_DIRECTORY "${SOURCE_DIR}"
  RESULT_VARIABLE status)
file(REMOVE "${module_wxs}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "wixl failed (${status})")
endif()

# The exe is a versioned file, with the version and language of its version
# resource, so that Windows Installer's file rules treat it as one.
#
# The folder is put at the front of the system PATH on install ("=": set at
# install, "-": taken off again on removal, "*": the system's variable;
# "[INSTALLDIR];[~]" puts the folder and a separator before what PATH holds).
# Windows Installer takes an entry off with its separator in either place,
# but wine, which the packages' check installs them with, takes an appended
# entry ("[~];[INSTALLDIR]") off without the separator before it, and so
# leaves one ";" more in PATH at each removal; a prepended entry it takes off
# with the separator after it, leaving PATH as it was. At the front the
# folder shadows nothing: it holds no program but dravolin.exe, and under
# %ProgramFiles% only administrators can add one. Windows Installer writes
# the entry at WriteEnvironmentStrings and removes it at
# RemoveEnvironmentStrings, at the sequence numbers of its standard sequence.
#
# The entry in the list of installed programs names the folder
# (ARPINSTALLLOCATION) and links to the installed help page (ARPHELPLINK) and
# user's page (ARPURLINFOABOUT): the tool has no web site, and these answer
# its questions. They are set by type 51 custom actions (a property from
# formatted text) just after CostFinalize, the first point where INSTALLDIR
# is known; wixl's own sequencing of custom actions would also move
# RemoveExistingProducts after InstallFinalize.
execute_process(
  COMMAND ${MSIBUILD} "${output}"
    -q "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"
    -q "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('PATH', '=-*PATH', '[INSTALLDIR];[~]', 'Tool')"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)"
    -q "UPDATE `File` SET `Version` = '${FILE_VERSION}', `Language` = '1033' WHERE `File` = 'dravolin.exe'"
    -q "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('SetInstallLocation', 51, 'ARPINSTALLLOCATION', '[INSTALLDIR]')"
    -q "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('SetHelpLink', 51, 'ARPHELPLINK', '[INSTALLDIR]dravolin.htm')"
    -q "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('SetAboutLink', 51, 'ARPURLINFOABOUT', '[INSTALLDIR]README.txt')"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('SetInstallLocation', 1001)"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('SetHelpLink', 1002)"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('SetAboutLink', 1003)"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${output}")
  message(FATAL_ERROR "msibuild failed (${status})")
endif()
