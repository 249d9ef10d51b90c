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
