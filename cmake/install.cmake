# Installation beside the executable: the manual page, and what the install
# test needs to install the build into a prefix of its own.
include(GNUInstallDirs)
install(FILES ${CMAKE_SOURCE_DIR}/man/pareline.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET e2e_tests)
  target_compile_definitions(e2e_tests PRIVATE
    PARELINE_BUILD_DIR="${CMAKE_BINARY_DIR}"
    PARELINE_CMAKE_COMMAND="${CMAKE_COMMAND}")
endif()

# The manual page checked against the program's own tables.
if(PARELINE_TESTS)
  add_executable(manual_tests man/manual_page_test.cpp)
  target_link_libraries(manual_tests PRIVATE pareline_base GTest::gtest GTest::gtest_main)
  target_compile_definitions(manual_tests PRIVATE PARELINE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(manual_tests DISCOVERY_TIMEOUT 60)
endif()
