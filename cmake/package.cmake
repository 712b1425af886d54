# The Debian package, kestrova_<version>_<arch>.deb in <build>/package (`make package`): the
# program, its manual page, the shell completions in Debian's folders and the copyright file,
# depending on git (which the program runs) and on the packages of the libraries the binary links,
# as dpkg-shlibdeps finds them.

# Debian's machine-readable copyright file: the program's own terms, then those of the fonts the
# HTML page embeds, their licence text indented as the format asks (a lone "." for a blank line).
set(font_licence ${CMAKE_SOURCE_DIR}/src/report/fonts/LICENSE.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/copyright.in ${font_licence})
file(READ ${font_licence} licence_text)
string(REGEX REPLACE "\r" "" licence_text "${licence_text}")
string(REGEX REPLACE "\n+$" "" licence_text "${licence_text}")
string(REGEX REPLACE "\n([ \t]*\n)" "\n.\n" licence_text "${licence_text}")
string(REGEX REPLACE "\n([ \t]*\n)" "\n.\n" licence_text "${licence_text}")
string(REGEX REPLACE "\n" "\n " FONT_LICENCE " ${licence_text}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/package-files/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package-files/copyright DESTINATION share/doc/kestrova)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrova)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kestrova developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "technical-debt report of a local git repository")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "kestrova reads the history of a local git repository over the last months by running git and\n"
    "computes hotspots, dead code, complexity against churn, velocity, knowledge silos, temporal\n"
    "coupling, merge discipline and AI governance, shown as a terminal summary, JSON, SARIF, Code\n"
    "Quality, Markdown or one standalone HTML page.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS git)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# The package is made from what kestrova_deb below builds first: CPack's install step then does not
# build the whole tree, tests included (nor does `make install` in the tree; the Makefile's
# install builds the program first).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
include(CPack)

add_custom_target(kestrova_deb
  COMMAND cpack --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  VERBATIM)
add_dependencies(kestrova_deb kestrova kestrova_completions kestrova_manpage)
