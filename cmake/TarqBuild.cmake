# Compiler settings shared by every target, and tq_add_extension().

set(TARQ_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# g++ 12 at -O3 reports overlapping copies inside the standard library's
# string code that cannot happen (its own headers, not our code).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND TARQ_WARNINGS -Wno-restrict)
endif()

# The Python interpreter of the generators and of the test runners (every
# script test starts one).  The python3 found on the path may be a version
# manager's shim, a shell script that looks for the interpreter at each
# start (a third of a second a call here): the interpreter names its own
# file once, and that file is what the build and the tests run.
if(NOT Python3_EXECUTABLE)
  find_program(TQ_PYTHON3_ON_PATH NAMES python3 REQUIRED)
  execute_process(COMMAND ${TQ_PYTHON3_ON_PATH} -c "import sys; print(sys.executable)"
                  OUTPUT_VARIABLE tq_python3 OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE tq_python3_status)
  if(NOT tq_python3_status EQUAL 0 OR NOT EXISTS "${tq_python3}")
    set(tq_python3 ${TQ_PYTHON3_ON_PATH})
  endif()
  set(Python3_EXECUTABLE "${tq_python3}" CACHE FILEPATH "The Python interpreter of the build and the tests")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# A bodiless integer value is read through the integer field of a body
# record laid over its head (see include/tarq/sv.h): no type-based alias
# analysis, for every target that includes the interface.
add_compile_options(-fno-strict-aliasing)
if(TARQ_WERROR)
  list(APPEND TARQ_WARNINGS -Werror)
endif()

if(TARQ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build: every object carries the fuzzer's coverage counters and
# both sanitizers (extensions too, so that their parsers are measured);
# only the fuzz targets link the fuzzer's driver (fuzz/CMakeLists.txt).
if(TARQ_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TARQ_FUZZ needs clang (CC=clang-14 CXX=clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# A profile-guided build (tools/pgo-build drives it).  "generate"
# instruments every object, and each program run writes its counts into
# TARQ_PGO_DIR at exit (runs in parallel merge theirs; counts that depend
# on the order of the runs are not kept); "use" optimises with the counts
# found there.  The counts of an object are filed under its path inside
# the build folder, so an instrumented folder and an optimised one share a
# profile.  A function without counts is optimised as usual, not as code
# that never runs.
set(TARQ_PGO "" CACHE STRING "Profile-guided build: generate, use, or empty for none")
set(TARQ_PGO_DIR "${CMAKE_BINARY_DIR}/pgo-profile" CACHE PATH "Folder of the profile of a profile-guided build")
if(TARQ_PGO)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "TARQ_PGO needs g++")
  endif()
  if(TARQ_SANITIZE OR TARQ_FUZZ)
    message(FATAL_ERROR "TARQ_PGO does not go with TARQ_SANITIZE or TARQ_FUZZ")
  endif()
  set(pgo_common -fprofile-prefix-path=${CMAKE_BINARY_DIR} -fprofile-reproducible=parallel-runs)
  if(TARQ_PGO STREQUAL "generate")
    add_compile_options(-fprofile-generate=${TARQ_PGO_DIR} -fprofile-update=prefer-atomic ${pgo_common})
    add_link_options(-fprofile-generate=${TARQ_PGO_DIR})
  elseif(TARQ_PGO STREQUAL "use")
    if(NOT IS_DIRECTORY ${TARQ_PGO_DIR})
      message(FATAL_ERROR "TARQ_PGO=use: no profile in ${TARQ_PGO_DIR}")
    endif()
    add_compile_options(-fprofile-use=${TARQ_PGO_DIR} -fprofile-partial-training -Wno-missing-profile ${pgo_common})
  else()
    message(FATAL_ERROR "TARQ_PGO must be generate, use or empty, not '${TARQ_PGO}'")
  endif()
endif()

# Every growth of an argument stack moves it to a new block and frees the
# old one, for the sanitizer build to catch pointers kept across a growth.
if(TARQ_MOVING_STACK)
  add_compile_definitions(TARQ_MOVING_STACK=1)
endif()

# The architecture name, as the platform reports it (e.g. "x86_64-linux").
execute_process(COMMAND uname -m OUTPUT_VARIABLE TARQ_MACHINE OUTPUT_STRIP_TRAILING_WHITESPACE)
set(TARQ_ARCHNAME "${TARQ_MACHINE}-linux")

# The built-in module directories.  The build tree mirrors an installed
# layout (bin/tarq next to lib/), so ".../../lib" (relative to the directory
# of the binary) is the project's lib/ in both; extensions live under its
# auto/.
set(TARQ_SITEARCH ".../../lib/site_tarq/${TARQ_ARCHNAME}" CACHE STRING "site architecture module directory")
set(TARQ_SITELIB ".../../lib/site_tarq" CACHE STRING "site module directory")
set(TARQ_ARCHLIB ".../../lib/${TARQ_ARCHNAME}" CACHE STRING "core architecture module directory")
set(TARQ_PRIVLIB ".../../lib" CACHE STRING "core module directory")

# The include path of code that sees the interpreter's insides (core, its
# unit tests and benchmarks, the re module): the public headers, every
# component folder of core/ (core-internal headers are included by their
# bare names) and the generated headers.
set(TARQ_CORE_COMPONENTS values runtime io compiler engine regex builtins system)
set(TARQ_CORE_INCLUDES ${CMAKE_SOURCE_DIR}/include ${CMAKE_BINARY_DIR}/include)
foreach(c ${TARQ_CORE_COMPONENTS})
  list(APPEND TARQ_CORE_INCLUDES ${CMAKE_SOURCE_DIR}/core/${c})
endforeach()
list(APPEND TARQ_CORE_INCLUDES ${CMAKE_BINARY_DIR}/core)

# Settings for code of the interpreter itself: no exceptions, hidden symbols
# unless exported through the C interface.
function(tq_core_settings target)
  target_compile_options(${target} PRIVATE ${TARQ_WARNINGS}
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PRIVATE ${TARQ_CORE_INCLUDES})
  target_compile_definitions(${target} PRIVATE TARQ_CORE=1)
endfunction()

# tq_add_extension(Pkg::Name SOURCES a.cpp ... [LIBS zlib ...])
# Builds ext/<Pkg-Name>/ into lib/auto/Pkg/Name/Name.so, the place the
# loader looks for it, and copies the module's lib/ half next to it.
function(tq_add_extension pkg)
  cmake_parse_arguments(E "" "" "SOURCES;LIBS" ${ARGN})
  string(REPLACE "::" "/" path "${pkg}")
  string(REPLACE "::" "_" tname "${pkg}")
  get_filename_component(leaf "${path}" NAME)
  set(target ext_${tname})
  add_library(${target} MODULE ${E_SOURCES})
  add_dependencies(${target} tarq_public_headers)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_BINARY_DIR}/include)
  target_compile_options(${target} PRIVATE ${TARQ_WARNINGS} -fno-exceptions)
  target_link_libraries(${target} PRIVATE ${E_LIBS})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME "${leaf}"
    LIBRARY_OUTPUT_DIRECTORY ${TARQ_OUT}/lib/auto/${path}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/lib)
    file(GLOB_RECURSE libs CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/lib ${CMAKE_CURRENT_SOURCE_DIR}/lib/*)
    foreach(f ${libs})
      configure_file(${CMAKE_CURRENT_SOURCE_DIR}/lib/${f} ${TARQ_OUT}/lib/${f} COPYONLY)
    endforeach()
  endif()
endfunction()

# tq_extension_constants(Pkg::Name DATA)
# Generates the module's constant tables (tools/gen_constants.py) from its
# data file into constants.inc in its build directory, for the module's
# source to include; the values come from the headers at compile time.
function(tq_extension_constants pkg data)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  string(REPLACE "::" "_" tname "${pkg}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/constants.inc)
  set(gen ${CMAKE_SOURCE_DIR}/tools/gen_constants.py)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${gen} ${CMAKE_CURRENT_SOURCE_DIR}/${data} ${out} ${CMAKE_SOURCE_DIR}/tools
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${data} ${gen}
            ${CMAKE_SOURCE_DIR}/tools/constants_proxy.tmpl ${CMAKE_SOURCE_DIR}/tools/constants_lookup.tmpl
    COMMENT "Generating the constants of ${pkg}")
  target_sources(ext_${tname} PRIVATE ${out})
  target_include_directories(ext_${tname} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
