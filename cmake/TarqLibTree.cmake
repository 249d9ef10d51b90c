# The modules written in the language (lib/ of the source tree) are copied
# into the build tree's lib/, next to the extensions' lib/auto/, so that the
# interpreter in bin/ finds them through its built-in directories exactly as
# an installed one does.  Generated modules are written straight there.
# A file changed in lib/ is copied again at the next build; a new file is
# picked up by the glob.
file(GLOB_RECURSE TARQ_LIB_FILES CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/lib ${CMAKE_SOURCE_DIR}/lib/*)
foreach(f ${TARQ_LIB_FILES})
  if(NOT f MATCHES "(^|/)CMakeLists\\.txt$" AND NOT f MATCHES "\\.cmake$")
    configure_file(${CMAKE_SOURCE_DIR}/lib/${f} ${TARQ_OUT}/lib/${f} COPYONLY)
  endif()
endforeach()

# cmake --install puts the same layout under the prefix: bin/tarq, bin/tqconv
# and lib/ (modules and extensions; the test extensions stay behind).
install(TARGETS tarq RUNTIME DESTINATION bin)
if(TARGET tqconv)
  install(TARGETS tqconv RUNTIME DESTINATION bin)
endif()
install(DIRECTORY ${TARQ_OUT}/lib/ DESTINATION lib
        USE_SOURCE_PERMISSIONS
        PATTERN "test" EXCLUDE)
