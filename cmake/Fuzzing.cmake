# TARVO_FUZZ builds the libFuzzer targets under fuzz/ with clang. Every
# library of the tree is compiled with coverage instrumentation for the
# fuzzer and checked by AddressSanitizer and UndefinedBehaviorSanitizer, so
# that a fuzzer sees into, and stops on faults in, the code it drives. Only
# the fuzz targets themselves link the libFuzzer driver.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TARVO_FUZZ needs clang; configure with the fuzz preset")
endif()
if(NOT TARVO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TARVO_FUZZ brings its own sanitizers; leave TARVO_SANITIZE empty")
endif()

set(_tarvo_fuzz_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined)
add_compile_options(-fsanitize=fuzzer-no-link ${_tarvo_fuzz_sanitizers} -fno-omit-frame-pointer)
add_link_options(${_tarvo_fuzz_sanitizers})

# All fuzz targets, so that scripts/fuzz builds them and nothing else.
add_custom_target(tarvo_fuzzers)

# tarvo_add_fuzzer(<name> SOURCES ... [LIBS ...] CORPUS <dir>)
# builds one libFuzzer program and records its checked-in corpus folder in
# <build>/fuzzers/<name>.corpus, where scripts/fuzz finds it.
function(tarvo_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_CORPUS)
    message(FATAL_ERROR "tarvo_add_fuzzer(${name}): CORPUS is required")
  endif()
  get_filename_component(_corpus "${F_CORPUS}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT IS_DIRECTORY "${_corpus}")
    message(FATAL_ERROR "tarvo_add_fuzzer(${name}): no corpus folder ${_corpus}")
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE tarvo_settings ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(tarvo_fuzzers ${name})
  file(WRITE "${CMAKE_BINARY_DIR}/fuzzers/${name}.corpus" "${_corpus}\n")
endfunction()
