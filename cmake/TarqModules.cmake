# Modules written in the language whose tables are generated at build time
# (from the interpreter's own lists, or from this machine), written straight
# into the build tree's lib/ next to the copied ones.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(TQ_MOD_OUT ${TARQ_OUT}/lib)

add_custom_command(
  OUTPUT ${TQ_MOD_OUT}/warnings.tqk
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TQ_MOD_OUT}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_warnings.py
          ${CMAKE_SOURCE_DIR}/tools/warnings.tbl ${CMAKE_SOURCE_DIR}/tools/warnings.tqk.in
          ${TQ_MOD_OUT}/warnings.tqk
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_warnings.py ${CMAKE_SOURCE_DIR}/tools/warnings.tbl
          ${CMAKE_SOURCE_DIR}/tools/warnings.tqk.in
  COMMENT "Generating the warnings module")

add_custom_target(tarq_modules ALL DEPENDS ${TQ_MOD_OUT}/warnings.tqk)
add_dependencies(tarq tarq_modules)

# Config: sizes and the signal table from a probe linked with the
# interpreter's objects (so its table is the interpreter's own), the rest
# from the build's settings.
add_executable(tarq_config_probe ${CMAKE_SOURCE_DIR}/tools/config_probe.cpp)
tq_core_settings(tarq_config_probe)
tq_link_core(tarq_config_probe)
set_target_properties(tarq_config_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

foreach(dir PRIVLIB ARCHLIB SITELIB SITEARCH)
  if(NOT DEFINED TARQ_${dir})
    set(TARQ_${dir} "")
  endif()
endforeach()
string(TOUPPER "${CMAKE_BUILD_TYPE}" TQ_BT)
add_custom_command(
  OUTPUT ${TQ_MOD_OUT}/Config.tqk
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:tarq_config_probe> > ${CMAKE_BINARY_DIR}/tools/config_probe.txt
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_config.py
          ${CMAKE_BINARY_DIR}/tools/config_probe.txt ${TQ_MOD_OUT}/Config.tqk
          "version=${PROJECT_VERSION}" "archname=${TARQ_ARCHNAME}"
          "cc=${CMAKE_CXX_COMPILER}" "ccflags=${CMAKE_CXX_FLAGS}"
          "optimize=${CMAKE_CXX_FLAGS_${TQ_BT}}" "ldflags=${CMAKE_EXE_LINKER_FLAGS}"
          "prefix=${CMAKE_INSTALL_PREFIX}" "bin=${CMAKE_INSTALL_PREFIX}/bin"
          "privlib=${TARQ_PRIVLIB}" "archlib=${TARQ_ARCHLIB}"
          "sitelib=${TARQ_SITELIB}" "sitearch=${TARQ_SITEARCH}"
  DEPENDS tarq_config_probe ${CMAKE_SOURCE_DIR}/tools/gen_config.py ${CMAKE_SOURCE_DIR}/tools/Config.tqk.in
  COMMENT "Generating the Config module"
  VERBATIM)

# Errno: the error names and numbers of this machine's <errno.h>.
add_custom_command(
  OUTPUT ${TQ_MOD_OUT}/Errno.tqk
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_errno.py
          ${CMAKE_CXX_COMPILER} ${TQ_MOD_OUT}/Errno.tqk ${TARQ_ARCHNAME}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_errno.py
  COMMENT "Generating the Errno module"
  VERBATIM)

add_custom_target(tarq_generated_modules ALL DEPENDS ${TQ_MOD_OUT}/Config.tqk ${TQ_MOD_OUT}/Errno.tqk)
add_dependencies(tarq_modules tarq_generated_modules)
