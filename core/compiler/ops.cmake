# The op tables: tools/gen_tables.py reads core/compiler/ops.tbl and writes the
# opcode header (include/tarq/opcode.h, included by tarq/op.h) and the
# table source into the build tree.  The script also runs once when the
# build is configured, so that every target that includes tarq/tarq.h
# (extensions and unit tests too) finds the header before its first
# compile; the custom command keeps both files current afterwards.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TQ_OPS_TBL ${CMAKE_CURRENT_LIST_DIR}/ops.tbl)
set(TQ_GEN_TABLES ${CMAKE_SOURCE_DIR}/tools/gen_tables.py)
set(TQ_OPCODE_H ${CMAKE_BINARY_DIR}/include/tarq/opcode.h)
set(TQ_OPCODE_CPP ${CMAKE_BINARY_DIR}/core/opcode.cpp)
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${TQ_GEN_TABLES} ${TQ_OPS_TBL} ${TQ_OPCODE_H} ${TQ_OPCODE_CPP}
  RESULT_VARIABLE tq_gen_status)
if(NOT tq_gen_status EQUAL 0)
  message(FATAL_ERROR "core/compiler/ops.tbl: the op table is not valid")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TQ_OPS_TBL} ${TQ_GEN_TABLES})
add_custom_command(
  OUTPUT ${TQ_OPCODE_H} ${TQ_OPCODE_CPP}
  COMMAND ${Python3_EXECUTABLE} ${TQ_GEN_TABLES} ${TQ_OPS_TBL} ${TQ_OPCODE_H} ${TQ_OPCODE_CPP}
  DEPENDS ${TQ_OPS_TBL} ${TQ_GEN_TABLES}
  COMMENT "Generating the op tables"
  VERBATIM)
list(APPEND TARQ_GENERATED ${TQ_OPCODE_CPP} ${TQ_OPCODE_H})
