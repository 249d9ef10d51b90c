# One ctest test per t/<area>/<topic>.t (and ext/<Mod>/t/*.t), run by our own
# runner through the built interpreter and labelled by its folder.  The
# runner needs the standard library alone: -S spares each test the site's
# start-up hooks.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The instrumented build runs scripts several times slower (the glob test's
# 2**17 brace alternatives take two minutes there alone), so it gets a
# longer limit per script.
if(TARQ_SANITIZE)
  set(TARQ_SCRIPT_LIMIT 840)
else()
  set(TARQ_SCRIPT_LIMIT 280)
endif()
file(GLOB_RECURSE TARQ_SCRIPT_TESTS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/t/*.t ${CMAKE_SOURCE_DIR}/ext/*/t/*.t)
math(EXPR TARQ_TEST_TIMEOUT "${TARQ_SCRIPT_LIMIT} + 20")
foreach(script ${TARQ_SCRIPT_TESTS})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${script})
  get_filename_component(dir ${rel} DIRECTORY)
  get_filename_component(area ${dir} NAME)
  if(rel MATCHES "^ext/")
    set(area ext)
  endif()
  string(REGEX REPLACE "\\.t$" "" name ${rel})
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} -S ${CMAKE_SOURCE_DIR}/tools/run_script_test.py
            --limit ${TARQ_SCRIPT_LIMIT} $<TARGET_FILE:tarq> ${script}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES LABELS ${area} SKIP_RETURN_CODE 77 TIMEOUT ${TARQ_TEST_TIMEOUT})
endforeach()
