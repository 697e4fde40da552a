# The Debian package: `make package` (CPack's DEB generator) writes
# pareline_<version>-<revision>_<arch>.deb into the build directory from the
# install rules, with the documentation a Debian package carries.
include(GNUInstallDirs)
set(PARELINE_DEB_REVISION 1)
set(PARELINE_DEB_VERSION ${PROJECT_VERSION}-${PARELINE_DEB_REVISION})
set(CPACK_PACKAGE_CONTACT "pareline developers <pareline@example.org>")

# The README and the bundled example, installed by `make install` too.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/examples/NIGHTLY.CFG ${CMAKE_SOURCE_DIR}/examples/NIGHTLY.LST
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# What only the package holds, in a component of its own that a plain
# install leaves out: the copyright file, the Debian changelog, and the last
# touches to the staged files.
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.Debian.in ${CMAKE_BINARY_DIR}/packaging/changelog.Debian @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
  COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/packaging/changelog.Debian
          > ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.Debian
  VERBATIM)
add_custom_target(package_files ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)
configure_file(${CMAKE_SOURCE_DIR}/packaging/finish_staging.cmake.in ${CMAKE_BINARY_DIR}/packaging/finish_staging.cmake
               @ONLY)
install(SCRIPT ${CMAKE_BINARY_DIR}/packaging/finish_staging.cmake COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pareline)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};pareline;ALL;/;${CMAKE_BINARY_DIR};pareline;deb;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cut text listings down to chosen columns, or purge lines by pattern")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_SOURCE_DIR}/packaging/description)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PARELINE_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

if(TARGET e2e_tests)
  target_compile_definitions(e2e_tests PRIVATE
    PARELINE_CPACK_COMMAND="${CMAKE_CPACK_COMMAND}"
    PARELINE_DEB_VERSION="${PARELINE_DEB_VERSION}")
endif()
