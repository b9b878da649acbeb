# Compiles through ccache, when it is installed, so that the same sources
# compiled with the same flags in another build folder, or from a copy of
# the sources under another path, are compiled once: every preset of the
# clone, the builds the tests make and a vendor's builds share one cache.
#
# The cache folder is LAUNCHER_CCACHE_DIR: from the environment at the first
# configure, else build/ccache of the source folder. ccache rewrites the
# paths under the source folder into paths relative to the build folder
# (its base_dir), so that a build elsewhere finds the same compilations; the
# compiler then sees those relative paths, and one more prefix map turns
# them into what -ffile-prefix-map makes of the absolute ones
# (cmake/Reproducible.cmake): the products do not change by a byte. ccache
# runs without XDG_RUNTIME_DIR, so that its temporary files go into the
# cache folder: it makes $XDG_RUNTIME_DIR/ccache-tmp otherwise (even with
# CCACHE_TEMPDIR set), and a release keeps its key folder there and must
# leave nothing else.
# -DLAUNCHER_CCACHE=OFF compiles without it.
option(LAUNCHER_CCACHE "Compile through ccache when it is installed" ON)
if(DEFINED ENV{LAUNCHER_CCACHE_DIR} AND NOT "$ENV{LAUNCHER_CCACHE_DIR}" STREQUAL "")
  set(launcher_ccache_default "$ENV{LAUNCHER_CCACHE_DIR}")
else()
  set(launcher_ccache_default "${PROJECT_SOURCE_DIR}/build/ccache")
endif()
set(LAUNCHER_CCACHE_DIR "${launcher_ccache_default}" CACHE PATH
    "ccache's folder (first configure: the environment's LAUNCHER_CCACHE_DIR, else build/ccache)")

if(LAUNCHER_CCACHE AND NOT CMAKE_C_COMPILER_LAUNCHER AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(LAUNCHER_CCACHE_PROGRAM ccache)
  find_program(LAUNCHER_ENV_PROGRAM env)
  if(LAUNCHER_CCACHE_PROGRAM AND LAUNCHER_ENV_PROGRAM)
    get_filename_component(launcher_ccache_dir "${LAUNCHER_CCACHE_DIR}" ABSOLUTE
                           BASE_DIR "${PROJECT_BINARY_DIR}")
    foreach(lang C CXX)
      set(CMAKE_${lang}_COMPILER_LAUNCHER
          ${LAUNCHER_ENV_PROGRAM} -u XDG_RUNTIME_DIR CCACHE_DIR=${launcher_ccache_dir}
          CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} ${LAUNCHER_CCACHE_PROGRAM})
    endforeach()
    # The source folder's paths as the compiler now sees them, from the
    # build folder where the compilations run.
    file(RELATIVE_PATH launcher_ccache_source "${PROJECT_BINARY_DIR}" "${PROJECT_SOURCE_DIR}")
    string(REGEX REPLACE "/+$" "" launcher_ccache_source "${launcher_ccache_source}")
    if(NOT launcher_ccache_source STREQUAL "")
      add_compile_options(-ffile-prefix-map=${launcher_ccache_source}/=)
    endif()
  endif()
endif()
