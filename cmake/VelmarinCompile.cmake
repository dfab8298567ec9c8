# Compiler settings shared by every target of the project, and the two helpers
# that make a subsystem library and a test executable.

set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)

# Every static library ends up inside a plug-in shared object: position-independent
# code, and nothing visible beyond the entry points the plug-in exports itself.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

find_program(VELMARIN_CCACHE ccache)
if(VELMARIN_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER "${VELMARIN_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${VELMARIN_CCACHE}")
  set(CMAKE_CUDA_COMPILER_LAUNCHER "${VELMARIN_CCACHE}")
endif()

# Warnings and reproducible float results for the project's own host code.
set(VELMARIN_HOST_OPTIONS
  -Wall -Wextra -Werror -Wformat=2 -Wformat-security
  -ffp-contract=off)

if(VELMARIN_SANITIZE AND VELMARIN_SANITIZE_THREAD)
  message(FATAL_ERROR "VELMARIN_SANITIZE and VELMARIN_SANITIZE_THREAD exclude each other")
endif()
if(VELMARIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# A program the build runs (a generator) is instrumented like everything else:
# run it as ${VELMARIN_RUN_BUILT_TOOL} $<TARGET_FILE:tool> so that it reads the
# same third-party suppressions as the tests.
set(VELMARIN_RUN_BUILT_TOOL "")
if(VELMARIN_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  set(VELMARIN_RUN_BUILT_TOOL
    "${CMAKE_COMMAND}" -E env "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/tsan.supp")
endif()

set(VELMARIN_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/..")

# velmarin_add_library(<name> SOURCES ... [DEPENDS ...] [PRIVATE_DEPENDS ...])
# One static library per subsystem folder; public headers live under include/.
function(velmarin_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC
    "${VELMARIN_SOURCE_DIR}/include"
    "${VELMARIN_SOURCE_DIR}/framework/include")
  target_compile_options(${name} PRIVATE ${VELMARIN_HOST_OPTIONS})
  if(ARG_DEPENDS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  endif()
  if(ARG_PRIVATE_DEPENDS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPENDS})
  endif()
endfunction()

# velmarin_add_test(<name> SOURCES ... [DEPENDS ...] [ENVIRONMENT ...] [LABELS ...] [PROPERTIES ...])
# A GoogleTest executable; its tests are discovered when CTest runs, so building
# does not run them.
function(velmarin_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;ENVIRONMENT;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VELMARIN_HOST_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Further test properties as key-value pairs of single values (for example
  # FIXTURES_REQUIRED).
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
    PROPERTIES ${ARG_PROPERTIES})
  # Discovery hands its properties on as one flat list, which would split a
  # list value (several environment variables) into separate properties. The
  # list-valued ones are set on the discovered tests by a script CTest reads
  # after the discovery script.
  if(ARG_ENVIRONMENT OR ARG_LABELS)
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
    file(WRITE "${script}" "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES\n")
    if(ARG_ENVIRONMENT)
      file(APPEND "${script}" "    ENVIRONMENT [==[${ARG_ENVIRONMENT}]==]\n")
    endif()
    if(ARG_LABELS)
      file(APPEND "${script}" "    LABELS [==[${ARG_LABELS}]==]\n")
    endif()
    file(APPEND "${script}" "  )\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()
