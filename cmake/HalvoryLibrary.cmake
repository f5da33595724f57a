# halvory_library(<name> STATIC|OBJECT|INTERFACE [CORE] [SOURCES <file>...]
#                 [ON <library>...])
#
# One library of the project. ON names the libraries beneath it, linked
# PUBLIC, so that whatever links a library builds on everything under it; the
# include folder (the project's root, from which every include is written)
# comes from the bottom of the stack, the platform interface, not from each
# library. CORE builds it with the controller's own options (no exceptions, no
# run-time type information).
function(halvory_library name kind)
  cmake_parse_arguments(PARSE_ARGV 2 lib "CORE" "" "SOURCES;ON")
  if(lib_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "halvory_library(${name}): unknown arguments ${lib_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${name} ${kind} ${lib_SOURCES})
  if(kind STREQUAL "INTERFACE")
    target_link_libraries(${name} INTERFACE ${lib_ON})
    return()
  endif()
  target_link_libraries(${name} PUBLIC ${lib_ON})
  if(lib_CORE)
    target_compile_options(${name} PRIVATE ${HALVORY_CORE_OPTIONS})
  endif()
endfunction()
