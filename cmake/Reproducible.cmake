# The same sources and payload give the same bytes, whatever the build folder,
# the source folder, the time or the locale:
# - Windows programs carry the link time stamp SOURCE_DATE_EPOCH (seconds
#   since 1970; from the environment when first configured, or
#   -DSOURCE_DATE_EPOCH=), else 0; a later configure whose environment
#   differs keeps it, with a warning. The linker takes it from the environment
#   variable, which the link step sets itself, so a later build from another
#   shell stamps the same value.
# - Paths of the source and build folders are mapped away in whatever the
#   compiler writes (debug information, __FILE__).
# What else the products hold is fixed by their inputs: resources compile
# without time stamps, the payload's containers are made by a deterministic
# writer, ELF build ids are hashes of the content.
set(SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}" CACHE STRING
    "Link time stamp of Windows programs, in seconds since 1970 (empty: 0)")
# The environment counts at the first configure only: say so when it asks
# for another time stamp than the one this build folder keeps.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "${SOURCE_DATE_EPOCH}")
  # Indented, so that CMake prints the message as one line.
  message(WARNING " SOURCE_DATE_EPOCH in the environment ($ENV{SOURCE_DATE_EPOCH}) is not this "
          "build folder's (${SOURCE_DATE_EPOCH}), which stays; give "
          "-DSOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH} to take it")
endif()

add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)

if(WIN32)
  if(SOURCE_DATE_EPOCH STREQUAL "")
    add_link_options(-Wl,--no-insert-timestamp)
  elseif(SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    add_link_options(-Wl,--insert-timestamp)
    foreach(lang C CXX)
      set(CMAKE_${lang}_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH})
    endforeach()
  else()
    message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a number of seconds: ${SOURCE_DATE_EPOCH}")
  endif()
endif()
