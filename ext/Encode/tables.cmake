# tq_encode_table_module(NAME): the table module Encode::NAME, whose tables
# tools/gen_enctables.py generates into the build tree from the system's
# locale charmaps, the X11 font encoding files and the ICU converters.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TARQ_CHARMAP_DIR /usr/share/i18n/charmaps CACHE PATH "Directory of the locale charmaps")
set(TARQ_FONTENC_DIR /usr/share/fonts/X11/encodings CACHE PATH "Directory of the X11 font encodings")
find_program(TARQ_UCONV uconv)
if(NOT EXISTS ${TARQ_CHARMAP_DIR}/CP1252.gz)
  message(FATAL_ERROR "The locale charmaps are missing (${TARQ_CHARMAP_DIR}): install locales")
endif()
if(NOT EXISTS ${TARQ_FONTENC_DIR}/large/jisx0208.1990-0.enc.gz)
  message(FATAL_ERROR "The X11 font encodings are missing (${TARQ_FONTENC_DIR}): install xfonts-encodings")
endif()
if(NOT TARQ_UCONV)
  message(FATAL_ERROR "uconv is missing: install icu-devtools")
endif()

function(tq_encode_table_module name)
  set(gen ${CMAKE_SOURCE_DIR}/tools/gen_enctables.py)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}_t.cpp)
  # Every mapping of the tables, for the tests (found from the interpreter
  # at bin/tarq as ../test-data/encode/).
  set(maps ${TARQ_OUT}/test-data/encode/${name}.txt)
  add_custom_command(
    OUTPUT ${out} ${maps}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TARQ_OUT}/test-data/encode
    COMMAND ${Python3_EXECUTABLE} ${gen} ${name} ${out} ${TARQ_CHARMAP_DIR} ${TARQ_FONTENC_DIR} ${TARQ_UCONV} ${maps}
    DEPENDS ${gen}
    COMMENT "Generating the tables of Encode::${name}"
    VERBATIM)
  tq_add_extension(Encode::${name} SOURCES ${out} ${CMAKE_SOURCE_DIR}/ext/Encode/xsencoding.cpp)
  target_include_directories(ext_Encode_${name} PRIVATE ${CMAKE_SOURCE_DIR}/ext/Encode)
endfunction()
