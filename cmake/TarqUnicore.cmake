# The Unicode property and case-mapping tables that utf8::SWASHNEW loads,
# generated from the system's Unicode character database into lib/unicore/.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TARQ_UCD_DIR /usr/share/unicode CACHE PATH "Directory of the Unicode character database")
if(NOT EXISTS ${TARQ_UCD_DIR}/UnicodeData.txt)
    message(FATAL_ERROR "The Unicode character database is missing (${TARQ_UCD_DIR}): install unicode-data")
endif()
set(TARQ_UNICORE_STAMP ${TARQ_OUT}/lib/unicore/.stamp)
add_custom_command(
    OUTPUT ${TARQ_UNICORE_STAMP}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_unicore.py ${TARQ_UCD_DIR} ${TARQ_OUT}/lib
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_unicore.py ${TARQ_UCD_DIR}/UnicodeData.txt
            ${TARQ_UCD_DIR}/DerivedAge.txt
    COMMENT "Generating the Unicode tables"
    VERBATIM)
add_custom_target(unicore ALL DEPENDS ${TARQ_UNICORE_STAMP})
