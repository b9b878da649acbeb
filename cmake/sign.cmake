# Signs a Windows program in place with osslsigncode (Authenticode, SHA-256):
#   cmake -DFILE=<exe> -DPKCS12=<p12> [-DPASSWORD_FILE=<file>]
#         -DOSSLSIGNCODE=<osslsigncode> -P sign.cmake
# PKCS12 holds the signing key and its certificate chain; the first line of
# PASSWORD_FILE is its password (none without it). The password never stands
# on a command line: osslsigncode reads it from a file (-readpass), which
# takes the whole file, so a file of more than one line is cut to its first
# line in a private copy for the time of the call. When signing fails, the
# unsigned program is removed: the build leaves a signed file or none.
foreach(var FILE PKCS12 OSSLSIGNCODE)
  if(NOT ${var})
    message(FATAL_ERROR "sign.cmake: ${var} is required")
  endif()
endforeach()

set(signed "${FILE}.signed")
set(password_args)
set(private_copy)
if(PASSWORD_FILE)
  file(READ "${PASSWORD_FILE}" text)
  string(FIND "${text}" "\n" line_end)
  if(line_end GREATER_EQUAL 0)
    string(SUBSTRING "${text}" 0 ${line_end} first_line)
    string(LENGTH "${text}" length)
    math(EXPR rest "${length} - ${line_end} - 1")
  else()
    set(rest 0)
  endif()
  if(rest GREATER 0)
    set(private_copy "${FILE}.password")
    file(REMOVE "${private_copy}")
    file(TOUCH "${private_copy}")
    file(CHMOD "${private_copy}" PERMISSIONS OWNER_READ OWNER_WRITE)
    file(WRITE "${private_copy}" "${first_line}")
    set(password_args -readpass "${private_copy}")
  else()
    set(password_args -readpass "${PASSWORD_FILE}")
  endif()
endif()

file(REMOVE "${signed}")
execute_process(
  COMMAND "${OSSLSIGNCODE}" sign -pkcs12 "${PKCS12}" ${password_args} -h sha256
          -in "${FILE}" -out "${signed}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(private_copy)
  file(REMOVE "${private_copy}")
endif()
if(NOT result EQUAL 0)
  file(REMOVE "${signed}" "${FILE}")
  message(FATAL_ERROR "signing ${FILE} failed:\n${output}")
endif()
file(RENAME "${signed}" "${FILE}")
file(CHMOD "${FILE}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
