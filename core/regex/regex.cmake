# The pattern engine's vocabulary tables, generated from core/regex/regnodes.tbl:
# regnodes.h (node numbers, argument units; read by both builds of the
# engine) and regnodes.cpp (the exported name and kind tables).
set(REGNODES_H ${CMAKE_BINARY_DIR}/core/regnodes.h)
set(REGNODES_CPP ${CMAKE_BINARY_DIR}/core/regnodes.cpp)
add_custom_command(
  OUTPUT ${REGNODES_H} ${REGNODES_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/core
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_regnodes.py
          ${CMAKE_CURRENT_LIST_DIR}/regnodes.tbl ${REGNODES_H} ${REGNODES_CPP}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_regnodes.py ${CMAKE_CURRENT_LIST_DIR}/regnodes.tbl
  COMMENT "Generating the pattern engine's node tables")
add_custom_target(tarq_regnodes DEPENDS ${REGNODES_H} ${REGNODES_CPP})
list(APPEND TARQ_GENERATED ${REGNODES_H} ${REGNODES_CPP})
