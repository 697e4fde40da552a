# Link-time optimisation of the program in optimised builds: it inlines the
# run-wide record, the file records, the print list and the text helpers
# across files into the per-line loops. Not in the sanitizer and fuzzing
# builds, whose instrumented code it would only slow to link.
if(NOT PARELINE_SANITIZE AND NOT PARELINE_FUZZ AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  include(CheckIPOSupported)
  check_ipo_supported(RESULT PARELINE_IPO OUTPUT PARELINE_IPO_OUTPUT LANGUAGES CXX)
  if(PARELINE_IPO)
    set_property(TARGET pareline_core pareline PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
  else()
    message(STATUS "No link-time optimisation: ${PARELINE_IPO_OUTPUT}")
  endif()
endif()
