# Helpers to build a launcher executable around a resource script.
#
# A resource script lists one resource per line:  NAME TYPE "file"
# (file relative to the script's RESOURCE_DIR). The same script serves both
# hosts: on Windows windres compiles it into the executable; on POSIX it is
# turned into an assembler table that links the files in with .incbin, so
# the bytes lie in place in the image and are looked up by type and name.
#
#   add_launcher(TARGET <name> RESOURCE_SCRIPT <rc>
#                [RESOURCE_DIR <dir>] [OUTPUT_NAME <file name>]
#                [UNATTENDED_KEYS_DIR <dir with launcher/unattended_keys.h>]
#                [LANGUAGES_DIR <dir with launcher/report_texts.h>]
#                [CORE <the launcher core library>]
#                [DEPENDS <targets or files that make the payload>...])
#
# builds the launcher executable <name> (on Windows: GUI subsystem,
# application manifest, stripped, and signed when SIGN_PKCS12 is set) from
# launcher/main.cc and launcher_core (or CORE: one made by
# launcher_core_library); with UNATTENDED_KEYS_DIR from
# launcher/unattended_main.cc and the keys that the description generated
# there; with LANGUAGES_DIR from launcher/languages_main.cc (with both,
# launcher/unattended_languages_main.cc) and the texts generated there, with
# launcher_languages. A CORE of a description with "languages" goes with
# LANGUAGES_DIR, the default core without.
#
#   target_resource_script(<target> RESOURCE_SCRIPT <rc>
#                          [RESOURCE_DIR <dir>] [TAG <name>] [DEPENDS ...])
#
# links the resources of <rc> into any executable (tests use it too).
# RESOURCE_DIR defaults to the directory of <rc>; every payload file is a
# dependency of the build, so a changed file rebuilds.

set(LAUNCHER_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Signing of the launcher executables on Windows (cmake/sign.cmake).
set(SIGN_PKCS12 "" CACHE FILEPATH
    "PKCS#12 file with the signing key and its certificate chain (empty: not signed)")
set(SIGN_PASSWORD_FILE "" CACHE FILEPATH
    "File whose first line is the PKCS#12 password (empty: no password)")

# Reads <rc>; sets <prefix>_NAMES, <prefix>_TYPES and <prefix>_FILES
# (absolute paths) in the caller's scope.
function(launcher_read_resource_script rc dir prefix)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${rc})
  file(STRINGS ${rc} lines ENCODING UTF-8)
  set(names)
  set(types)
  set(files)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(//|#|/\\*)")
      continue()
    endif()
    if(line MATCHES "^[ \t]*([^ \t\"]+)[ \t]+([^ \t\"]+)[ \t]+\"([^\"]+)\"[ \t]*$")
      list(APPEND names ${CMAKE_MATCH_1})
      list(APPEND types ${CMAKE_MATCH_2})
      get_filename_component(file ${CMAKE_MATCH_3} ABSOLUTE BASE_DIR ${dir})
      list(APPEND files ${file})
    endif()
  endforeach()
  set(${prefix}_NAMES ${names} PARENT_SCOPE)
  set(${prefix}_TYPES ${types} PARENT_SCOPE)
  set(${prefix}_FILES ${files} PARENT_SCOPE)
endfunction()

# The POSIX resource table as assembler text (platform/resource_table.h):
# one section from launcher_resources to launcher_resources_end, every
# offset in it taken from its start, so that it needs no relocation and its
# bytes in memory are those of the file.
function(launcher_resource_assembly prefix out_var)
  set(rows "")
  set(strings "")
  set(data "")
  set(index 0)
  foreach(name type file IN ZIP_LISTS ${prefix}_NAMES ${prefix}_TYPES ${prefix}_FILES)
    string(REPLACE "\\" "\\\\" quoted "${file}")
    string(REPLACE "\"" "\\\"" quoted "${quoted}")
    string(APPEND rows "\t.long .Lresource_type_${index} - launcher_resources, "
           ".Lresource_name_${index} - launcher_resources\n")
    string(APPEND rows "\t.long .Lresource_data_${index} - launcher_resources, "
           ".Lresource_end_${index} - .Lresource_data_${index}\n")
    string(APPEND strings ".Lresource_type_${index}:\n\t.asciz \"${type}\"\n")
    string(APPEND strings ".Lresource_name_${index}:\n\t.asciz \"${name}\"\n")
    string(APPEND data "\t.p2align 4\n.Lresource_data_${index}:\n\t.incbin \"${quoted}\"\n")
    string(APPEND data ".Lresource_end_${index}:\n")
    math(EXPR index "${index} + 1")
  endforeach()
  set(text "# Generated from a resource script: do not edit.\n")
  string(APPEND text "\t.section .rodata.launcher_resources,\"a\"\n\t.p2align 4\n")
  string(APPEND text "\t.globl launcher_resources\n\t.type launcher_resources, @object\n")
  string(APPEND text "launcher_resources:\n\t.long ${index}\n${rows}${strings}${data}")
  string(APPEND text "\t.globl launcher_resources_end\n\t.type launcher_resources_end, @object\n")
  string(APPEND text "launcher_resources_end:\n")
  string(APPEND text "\t.size launcher_resources, launcher_resources_end - launcher_resources\n")
  string(APPEND text "\t.section .note.GNU-stack,\"\",@progbits\n")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

function(target_resource_script target)
  cmake_parse_arguments(R "" "RESOURCE_SCRIPT;RESOURCE_DIR;TAG" "DEPENDS" ${ARGN})
  if(NOT R_TAG)
    set(R_TAG resources)
  endif()
  get_filename_component(rc ${R_RESOURCE_SCRIPT} ABSOLUTE)
  if(NOT R_RESOURCE_DIR)
    get_filename_component(R_RESOURCE_DIR ${rc} DIRECTORY)
  endif()
  launcher_read_resource_script(${rc} ${R_RESOURCE_DIR} res)

  set(file_depends)
  foreach(d IN LISTS R_DEPENDS)
    if(TARGET ${d})
      add_dependencies(${target} ${d})
    else()
      list(APPEND file_depends ${d})
    endif()
  endforeach()

  if(WIN32)
    # Every resource under the neutral language (0), where the executable's
    # lookups and the resource table's readers expect them.
    set(object ${CMAKE_CURRENT_BINARY_DIR}/${target}_${R_TAG}.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_RC_COMPILER} -O coff --language=0 -I ${R_RESOURCE_DIR} ${rc} ${object}
      DEPENDS ${rc} ${res_FILES} ${file_depends}
      COMMENT "Compiling resources of ${target}"
      VERBATIM)
    target_sources(${target} PRIVATE ${object})
  else()
    launcher_resource_assembly(res text)
    set(assembly ${CMAKE_CURRENT_BINARY_DIR}/${target}_${R_TAG}.s)
    file(GENERATE OUTPUT ${assembly} CONTENT "${text}")
    set_source_files_properties(${assembly} PROPERTIES
      GENERATED TRUE
      OBJECT_DEPENDS "${rc};${res_FILES};${file_depends}")
    target_sources(${target} PRIVATE ${assembly})
  endif()
endfunction()

function(add_launcher)
  cmake_parse_arguments(L ""
    "TARGET;RESOURCE_SCRIPT;RESOURCE_DIR;OUTPUT_NAME;UNATTENDED_KEYS_DIR;LANGUAGES_DIR;CORE"
    "DEPENDS" ${ARGN})
  if(NOT L_TARGET OR NOT L_RESOURCE_SCRIPT)
    message(FATAL_ERROR "add_launcher: TARGET and RESOURCE_SCRIPT are required")
  endif()
  if(NOT L_CORE)
    set(L_CORE launcher_core)
  endif()
  if(L_UNATTENDED_KEYS_DIR AND L_LANGUAGES_DIR)
    add_executable(${L_TARGET} WIN32 ${PROJECT_SOURCE_DIR}/launcher/unattended_languages_main.cc)
  elseif(L_LANGUAGES_DIR)
    add_executable(${L_TARGET} WIN32 ${PROJECT_SOURCE_DIR}/launcher/languages_main.cc)
  elseif(L_UNATTENDED_KEYS_DIR)
    add_executable(${L_TARGET} WIN32 ${PROJECT_SOURCE_DIR}/launcher/unattended_main.cc)
  else()
    add_executable(${L_TARGET} WIN32 ${PROJECT_SOURCE_DIR}/launcher/main.cc)
  endif()
  foreach(dir ${L_LANGUAGES_DIR} ${L_UNATTENDED_KEYS_DIR})
    target_include_directories(${L_TARGET} BEFORE PRIVATE ${dir})
  endforeach()
  if(L_LANGUAGES_DIR)
    target_link_libraries(${L_TARGET} PRIVATE launcher_languages)
  endif()
  target_link_libraries(${L_TARGET} PRIVATE ${L_CORE})
  if(L_OUTPUT_NAME)
    set_target_properties(${L_TARGET} PROPERTIES OUTPUT_NAME ${L_OUTPUT_NAME})
  endif()
  set(dir_args)
  if(L_RESOURCE_DIR)
    set(dir_args RESOURCE_DIR ${L_RESOURCE_DIR})
  endif()
  target_resource_script(${L_TARGET} RESOURCE_SCRIPT ${L_RESOURCE_SCRIPT} ${dir_args}
                         DEPENDS ${L_DEPENDS})
  if(WIN32)
    # malloc refuses one request at the start (platform/application.h).
    target_link_libraries(${L_TARGET} PRIVATE platform_start_malloc)
    # The application manifest: administrator rights, common controls 6.
    # With the version resource and the icon, when the description has them.
    target_resource_script(${L_TARGET} RESOURCE_SCRIPT ${LAUNCHER_MANIFEST_RC} TAG manifest)
    # What is shipped carries no symbols and no debug sections. It is
    # terminal-server aware: it reads no per-user INI files or registry
    # settings that a terminal server would have to map for it.
    target_link_options(${L_TARGET} PRIVATE -s -Wl,--tsaware)
    if(SIGN_PKCS12)
      # Signed right after linking: the build leaves the signed program.
      find_program(OSSLSIGNCODE osslsigncode REQUIRED)
      add_custom_command(TARGET ${L_TARGET} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${L_TARGET}> -DPKCS12=${SIGN_PKCS12}
                -DPASSWORD_FILE=${SIGN_PASSWORD_FILE} -DOSSLSIGNCODE=${OSSLSIGNCODE}
                -P ${LAUNCHER_CMAKE_DIR}/sign.cmake
        COMMENT "Signing ${L_TARGET}"
        VERBATIM)
    endif()
  endif()
endfunction()
