# What the command-line tools take from the host, kept apart from the
# launcher's platform interface: the standard-stream helpers, and the tools'
# files with the clean-up of an interrupted run.
add_library(platform_terminal STATIC ${CMAKE_CURRENT_LIST_DIR}/${LAUNCHER_PLATFORM}/terminal.cc)
target_include_directories(platform_terminal PUBLIC ${PROJECT_SOURCE_DIR})

add_library(platform_tool_files STATIC
  ${CMAKE_CURRENT_LIST_DIR}/${LAUNCHER_PLATFORM}/tool_files.cc
  ${CMAKE_CURRENT_LIST_DIR}/${LAUNCHER_PLATFORM}/interruption.cc
)
target_include_directories(platform_tool_files PUBLIC ${PROJECT_SOURCE_DIR})
