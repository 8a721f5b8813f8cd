# SPDX-License-Identifier: MIT
# Debian packages from the install components (cpack -G DEB in a tree configured with
# -DCMAKE_INSTALL_PREFIX=/usr, -DTORVA_ALSO_STATIC=ON for the static library):
#   libtorva1     component runtime: the shared library libtorva.so.1, its shlibs and ldconfig trigger
#   libtorva-dev  component dev: headers, libtorva.so, libtorva.a, the CMake package and torva.pc
#   torva-tools   component tools: torva-inspect and its manual page
# tests/packages/run_packages.sh builds, installs, uses and removes them.

# Each package carries the licence as its Debian copyright file.
set(torva_copyright ${PROJECT_BINARY_DIR}/copyright)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE torva_license_text)
string(REGEX REPLACE "\n([^\n])" "\n \\1" torva_license_body "${torva_license_text}")
string(REGEX REPLACE "\n\n" "\n .\n" torva_license_body "${torva_license_body}")
file(WRITE ${torva_copyright}
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: torva\n\n"
  "Files: *\n"
  "Copyright: the TORVA developers\n"
  "License: MIT\n ${torva_license_body}")
foreach(component_package runtime:libtorva1 dev:libtorva-dev tools:torva-tools)
  string(REPLACE ":" ";" pair ${component_package})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${torva_copyright} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component})
endforeach()

set(CPACK_PACKAGE_NAME torva)
set(CPACK_PACKAGE_VENDOR "the TORVA developers")
set(CPACK_PACKAGE_CONTACT "the TORVA developers <torva@example.org>")
# Each package's description starts with its own summary line (no CPACK_PACKAGE_DESCRIPTION_SUMMARY,
# which CPack would put in front of every one).
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

# Depends from the binaries (dpkg-shlibdeps), and between the packages: a component's DEPENDS
# becomes "libtorva1 (= VERSION)".
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tool's libtorva.so.1 is in the build tree (the library's own package gives that dependency).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtorva${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "TORVA C++ class library: the shared library
Persistent object streams, calendar dates and times, file names and operations, containers,
plane geometry, profile files; libtorva.so.${PROJECT_VERSION_MAJOR}.")
# The shlibs file (programs built against this package depend on libtorva1 >= the version they
# were built with) and the ldconfig trigger. CPack also writes a postinst and postrm that run
# ldconfig; the trigger is what current dpkg expects, and running it twice does no harm.
file(WRITE ${PROJECT_BINARY_DIR}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/triggers)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # only libtorva1 holds a shared object
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtorva-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION "TORVA C++ class library: development files
Headers, the static library libtorva.a, the CMake package (find_package(torva)) and torva.pc.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME torva-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "TORVA C++ class library: the stream inspector
torva-inspect shows persistent stream files as an outline or JSON, and turns JSON back into them.")

include(CPack)
