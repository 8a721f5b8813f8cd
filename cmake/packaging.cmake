# SPDX-License-Identifier: MIT
# Debian packages from the install components (cpack -G DEB in a tree configured with
# -DCMAKE_INSTALL_PREFIX=/usr, -DTORVA_ALSO_STATIC=ON for the static library):
#   libtorva1     component runtime: the shared library libtorva.so.1, its shlibs and ldconfig trigger
#   libtorva-dev  component dev: headers, libtorva.so, libtorva.a, the CMake package and torva.pc
#   torva-tools   component tools: torva-inspect and its manual page
# tests/packages/run_packages.sh builds them, checks them with lintian, installs, uses and removes
# them. The binaries are stripped; the debug symbols are not packaged (a build from source with
# RelWithDebInfo keeps them).

set(torva_debian_dir ${PROJECT_BINARY_DIR}/debian)
set(torva_contact "the TORVA developers <torva@example.org>")

# Each package carries the licence as its Debian copyright file, with the notice the LICENSE
# states ("Copyright (c) <years> <holders>").
file(READ ${PROJECT_SOURCE_DIR}/LICENSE torva_license_text)
if(NOT torva_license_text MATCHES "\nCopyright \\(c\\) ([^\n]+)")
  message(FATAL_ERROR "torva: LICENSE has no \"Copyright (c) ...\" line")
endif()
set(torva_copyright_notice ${CMAKE_MATCH_1})
string(REGEX REPLACE "\n([^\n])" "\n \\1" torva_license_body "${torva_license_text}")
string(REGEX REPLACE "\n\n" "\n .\n" torva_license_body "${torva_license_body}")
file(WRITE ${torva_debian_dir}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: torva\n\n"
  "Files: *\n"
  "Copyright: ${torva_copyright_notice}\n"
  "License: MIT\n ${torva_license_body}")

# A package whose version has a Debian revision (1.0.0-1) carries changelog.Debian.gz, and the
# upstream CHANGELOG.md as changelog.gz, both compressed with gzip -9n as Debian expects (-n: no
# name or time stamp, so the same text gives the same bytes). The entry's date honours
# SOURCE_DATE_EPOCH, as CMake's TIMESTAMP does.
find_program(TORVA_GZIP gzip)
set(torva_changelogs "")
if(TORVA_GZIP)
  string(TIMESTAMP torva_changelog_date "%a, %d %b %Y 00:00:00 +0000" UTC)
  file(WRITE ${torva_debian_dir}/changelog.Debian.entry
    "torva (${PROJECT_VERSION}-1) unstable; urgency=medium\n\n"
    "  * TORVA ${PROJECT_VERSION}; the changes are listed in changelog.gz.\n\n"
    " -- ${torva_contact}  ${torva_changelog_date}\n")
  set(torva_changelogs ${torva_debian_dir}/changelog.gz ${torva_debian_dir}/changelog.Debian.gz)
  add_custom_command(OUTPUT ${torva_changelogs}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${torva_debian_dir}/changelog
    COMMAND ${TORVA_GZIP} -9nf ${torva_debian_dir}/changelog
    COMMAND ${CMAKE_COMMAND} -E copy ${torva_debian_dir}/changelog.Debian.entry
            ${torva_debian_dir}/changelog.Debian
    COMMAND ${TORVA_GZIP} -9nf ${torva_debian_dir}/changelog.Debian
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${torva_debian_dir}/changelog.Debian.entry
    COMMENT "Compressing the changelogs for the Debian packages" VERBATIM)
  add_custom_target(torva_debian_docs ALL DEPENDS ${torva_changelogs})
else()
  message(STATUS "torva: gzip not found, the Debian packages carry no changelogs")
endif()

foreach(component_package runtime:libtorva1 dev:libtorva-dev tools:torva-tools)
  string(REPLACE ":" ";" pair ${component_package})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${torva_debian_dir}/copyright ${torva_changelogs}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  # Lintian reads a first changelog entry as an upload into Debian, which closes the bug that
  # asked for the package. These packages are built upstream and go into no archive: there is
  # no such bug.
  file(WRITE ${torva_debian_dir}/overrides/${package}
    "# Built by the library's own developers, not uploaded to Debian: no bug asked for it.\n"
    "${package}: initial-upload-closes-no-bugs\n")
  install(FILES ${torva_debian_dir}/overrides/${package}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component})
endforeach()

set(CPACK_PACKAGE_NAME torva)
set(CPACK_PACKAGE_VENDOR "the TORVA developers")
set(CPACK_PACKAGE_CONTACT "${torva_contact}")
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
# Stripped as `cmake --install --strip` strips: the shared library and the program here, and
# libtorva.a by the rule beside its install (CMake leaves archives alone).
set(CPACK_STRIP_FILES ON)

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
# Extended descriptions: lines under 80 characters, as dpkg shows them.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "TORVA C++ class library: the shared library
TORVA is a C++17 class library: persistent object streams, calendar dates
and times, file names and file operations, containers, plane geometry and
profile files.
.
This package holds the shared library libtorva.so.${PROJECT_VERSION_MAJOR}.")
# The shlibs file (programs built against this package depend on libtorva1 >= the version they
# were built with) and the ldconfig trigger, which is all a library package needs: dpkg runs
# ldconfig once after the packages of a run are unpacked. CPack writes a postinst and postrm that
# call ldconfig too, unless the control files name scripts of their own; naming ones that do not
# exist keeps its scripts out and adds none (CPack skips a missing control file).
file(WRITE ${torva_debian_dir}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${torva_debian_dir}/triggers
    ${torva_debian_dir}/no-scripts/postinst ${torva_debian_dir}/no-scripts/postrm)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # only libtorva1 holds a shared object
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtorva-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION "TORVA C++ class library: development files
TORVA is a C++17 class library: persistent object streams, calendar dates
and times, file names and file operations, containers, plane geometry and
profile files.
.
This package holds the headers, the static library libtorva.a, the CMake
package (find_package(torva)) and the pkg-config file torva.pc.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME torva-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "TORVA C++ class library: the stream inspector
torva-inspect shows the persistent stream files that programs built with the
TORVA library write, as an outline or as JSON, draws their object graph for
Graphviz, and turns JSON back into stream files.")

include(CPack)
