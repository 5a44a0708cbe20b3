# One interface target carries the settings and warnings that every target of
# the project shares. Link it PRIVATE from each library and program.
add_library(tarvo_settings INTERFACE)
target_compile_features(tarvo_settings INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# No -Wnull-dereference: at -O2, GCC 12 reports it inside the standard
# library's and Asio's inlined code on paths their invariants rule out.
target_compile_options(tarvo_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wimplicit-fallthrough -Wformat=2 -Wcast-qual
  $<$<BOOL:${TARVO_WERROR}>:-Werror>)
target_compile_definitions(tarvo_settings INTERFACE
  $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>
  ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_include_directories(tarvo_settings INTERFACE "${PROJECT_SOURCE_DIR}")

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Debug CACHE STRING "Build type" FORCE)
endif()
