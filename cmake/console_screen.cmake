# A small program of console operations, run under tmux by the terminal
# screen tests (tests/console_screen_test.cpp).
if(TARGET e2e_tests)
  add_executable(console_screen tests/programs/console_screen.cpp)
  target_link_libraries(console_screen PRIVATE pareline_runtime)
  set_target_properties(console_screen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(e2e_tests console_screen)
  target_sources(e2e_tests PRIVATE support/base/cp437.cpp)
  target_compile_definitions(e2e_tests PRIVATE CONSOLE_SCREEN_PROGRAM="$<TARGET_FILE:console_screen>")
endif()
