# The parser tables and the keyword recogniser.
#
# tools/gen_parser_tables.py runs bison on core/compiler/tarqy.y and writes the
# packed tables and the rule actions (core/ in the build tree) and the token
# codes (include/tarq/tokens.h); tools/gen_keywords.py turns
# core/compiler/keywords.tbl into the keyword codes (include/tarq/keywords.h) and the
# recogniser's decision tree.  Both also run when the build is configured,
# so that every target including tarq/tarq.h (extensions, unit tests) finds
# the public headers before its first compile; the custom commands keep the
# files current afterwards.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(TQ_BISON bison REQUIRED)

set(TQ_GRAMMAR ${CMAKE_CURRENT_LIST_DIR}/tarqy.y)
set(TQ_GEN_PARSER ${CMAKE_SOURCE_DIR}/tools/gen_parser_tables.py)
set(TQ_TARQY_TABLES_H ${CMAKE_BINARY_DIR}/core/tarqy_tables.h)
set(TQ_TARQY_ACTIONS ${CMAKE_BINARY_DIR}/core/tarqy_actions.inc)
set(TQ_TOKENS_H ${CMAKE_BINARY_DIR}/include/tarq/tokens.h)
# Bison's "useless associativity" notes are expected: the precedence levels
# are declared with their associativity as the grammar defines them.  Its
# type-clash notes stay quiet while rules have no actions yet.
set(TQ_PARSER_GEN_CMD ${Python3_EXECUTABLE} ${TQ_GEN_PARSER} --bison ${TQ_BISON}
    --bison-flag=-Wno-precedence --bison-flag=-Wno-other
    ${TQ_GRAMMAR} ${TQ_TARQY_TABLES_H} ${TQ_TARQY_ACTIONS} ${TQ_TOKENS_H})

set(TQ_KEYWORDS_TBL ${CMAKE_CURRENT_LIST_DIR}/keywords.tbl)
set(TQ_GEN_KEYWORDS ${CMAKE_SOURCE_DIR}/tools/gen_keywords.py)
set(TQ_KEYWORDS_H ${CMAKE_BINARY_DIR}/include/tarq/keywords.h)
set(TQ_KEYWORDS_TREE ${CMAKE_BINARY_DIR}/core/keywords_tree.inc)
set(TQ_KEYWORDS_GEN_CMD ${Python3_EXECUTABLE} ${TQ_GEN_KEYWORDS}
    ${TQ_KEYWORDS_TBL} ${TQ_KEYWORDS_H} ${TQ_KEYWORDS_TREE})

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/core ${CMAKE_BINARY_DIR}/include/tarq)
foreach(cmd TQ_PARSER_GEN_CMD TQ_KEYWORDS_GEN_CMD)
  execute_process(COMMAND ${${cmd}} RESULT_VARIABLE tq_gen_status)
  if(NOT tq_gen_status EQUAL 0)
    message(FATAL_ERROR "generating the parser tables or the keyword table failed")
  endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${TQ_GRAMMAR} ${TQ_GEN_PARSER} ${TQ_KEYWORDS_TBL} ${TQ_GEN_KEYWORDS})

add_custom_command(
  OUTPUT ${TQ_TARQY_TABLES_H} ${TQ_TARQY_ACTIONS} ${TQ_TOKENS_H}
  COMMAND ${TQ_PARSER_GEN_CMD}
  DEPENDS ${TQ_GRAMMAR} ${TQ_GEN_PARSER}
  COMMENT "Generating the parser tables"
  VERBATIM)
add_custom_command(
  OUTPUT ${TQ_KEYWORDS_H} ${TQ_KEYWORDS_TREE}
  COMMAND ${TQ_KEYWORDS_GEN_CMD}
  DEPENDS ${TQ_KEYWORDS_TBL} ${TQ_GEN_KEYWORDS}
  COMMENT "Generating the keyword table"
  VERBATIM)
list(APPEND TARQ_GENERATED ${TQ_TARQY_TABLES_H} ${TQ_TARQY_ACTIONS} ${TQ_TOKENS_H}
     ${TQ_KEYWORDS_H} ${TQ_KEYWORDS_TREE})
