# Authenticode signatures for the exe, the MSI and the PowerShell module's
# files (.ps1, .psm1, .psd1, .ps1xml: a signature block in comments at the
# end of each), made with osslsigncode (package osslsigncode) when the
# environment names a certificate. Scripts need an osslsigncode that signs
# them: the 2.9 of Debian 12's bookworm-backports does; an older one may
# not, and the build then stops with osslsigncode's words.
#
#   DRAVOLIN_SIGN_CERT           a PKCS#12 file (.pfx, .p12) holding the
#                                code-signing certificate, its chain and its key
#   DRAVOLIN_SIGN_PASSWORD_FILE  a file whose first line is the key's password;
#                                unset for a key without one
#   DRAVOLIN_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server; unset, there is
#                                no time stamp and signing needs no network
#
# Without DRAVOLIN_SIGN_CERT the packages are built unsigned. osslsigncode
# reads the password from its file (-readpass), so it never stands on a
# command line that other users of the machine can read.
find_program(DRAVOLIN_OSSLSIGNCODE osslsigncode)

function(dravolin_signing_wanted out)
  if(DEFINED ENV{DRAVOLIN_SIGN_CERT} AND NOT "$ENV{DRAVOLIN_SIGN_CERT}" STREQUAL "")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Signs `file` in place, with a SHA-256 digest, when a certificate is named.
function(dravolin_sign file)
  dravolin_signing_wanted(wanted)
  if(NOT wanted)
    message(STATUS "Not signed (no DRAVOLIN_SIGN_CERT): ${file}")
    return()
  endif()
  if(NOT DRAVOLIN_OSSLSIGNCODE)
    message(FATAL_ERROR "DRAVOLIN_SIGN_CERT is set, but osslsigncode is not installed")
  endif()
  set(certificate "$ENV{DRAVOLIN_SIGN_CERT}")
  if(NOT EXISTS "${certificate}")
    message(FATAL_ERROR "DRAVOLIN_SIGN_CERT names no file: ${certificate}")
  endif()
  set(options -pkcs12 "${certificate}")
  if(NOT "$ENV{DRAVOLIN_SIGN_PASSWORD_FILE}" STREQUAL "")
    if(NOT EXISTS "$ENV{DRAVOLIN_SIGN_PASSWORD_FILE}")
      message(FATAL_ERROR "DRAVOLIN_SIGN_PASSWORD_FILE names no file: $ENV{DRAVOLIN_SIGN_PASSWORD_FILE}")
    endif()
    list(APPEND options -readpass "$ENV{DRAVOLIN_SIGN_PASSWORD_FILE}")
  endif()
  if(NOT "$ENV{DRAVOLIN_SIGN_TIMESTAMP_URL}" STREQUAL "")
    list(APPEND options -ts "$ENV{DRAVOLIN_SIGN_TIMESTAMP_URL}")
  endif()
  set(signed "${file}.signed")
  file(REMOVE "${signed}")
  execute_process(
    COMMAND ${DRAVOLIN_OSSLSIGNCODE} sign ${options} -h sha256 -n dravolin -in "${file}"
            -out "${signed}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    file(REMOVE "${signed}")
    message(FATAL_ERROR "osslsigncode could not sign ${file}:\n${output}")
  endif()
  file(RENAME "${signed}" "${file}")
  message(STATUS "Signed: ${file}")
endfunction()
