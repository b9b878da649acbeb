# Signs a Windows program in place with osslsigncode (Authenticode, SHA-256):
#   cmake -DFILE=<exe> -DPKCS12=<p12> [-DPASSWORD_FILE=<file>]
#         -DOSSLSIGNCODE=<osslsigncode> -P sign.cmake
# PKCS12 holds the signing key and its certificate chain; the first line of
# PASSWORD_FILE is its password (none without it). The password never stands
# on a command line and is never copied into a file: osslsigncode reads it
# from a file (-readpass) and takes that file whole, so it is given its
# standard input, into which `head` passes the first line of PASSWORD_FILE
# through a pipe. Nothing of it is left on disk, however the build ends.
# When signing fails, the unsigned program is removed: the build leaves a
# signed file or none.
foreach(var FILE PKCS12 OSSLSIGNCODE)
  if(NOT ${var})
    message(FATAL_ERROR "sign.cmake: ${var} is required")
  endif()
endforeach()

set(signed "${FILE}.signed")
set(sign "${OSSLSIGNCODE}" sign -pkcs12 "${PKCS12}")
set(rest -h sha256 -in "${FILE}" -out "${signed}")

file(REMOVE "${signed}")
if(PASSWORD_FILE)
  execute_process(
    COMMAND head -n 1
    COMMAND ${sign} -readpass /dev/stdin ${rest}
    INPUT_FILE "${PASSWORD_FILE}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
else()
  execute_process(
    COMMAND ${sign} ${rest}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
endif()
if(NOT result EQUAL 0)
  file(REMOVE "${signed}" "${FILE}")
  message(FATAL_ERROR "signing ${FILE} failed:\n${output}")
endif()
file(RENAME "${signed}" "${FILE}")
file(CHMOD "${FILE}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
