# The Debian package: `cpack -G DEB` on a built tree (scripts/package runs it) makes
# quarvel_<version>-<revision>_<arch>.deb from the install rules of cmake/install.cmake,
# installed under /usr, so that whatever those rules install joins the package.
#
# The version is kSystemVersion of common/text/program_info.h, the one the programs print.
# Before the package is made (package/prepare.cmake, on CPack's staging folder): the manual
# pages are compressed and /usr/share/doc/quarvel gets the copyright file and
# changelog.Debian.gz.
file(STRINGS ${CMAKE_SOURCE_DIR}/common/text/program_info.h quarvel_version_line
     REGEX "kSystemVersion = \"[^\"]*\"")
string(REGEX REPLACE ".*kSystemVersion = \"([^\"]*)\".*" "\\1" QUARVEL_VERSION "${quarvel_version_line}")
if(NOT QUARVEL_VERSION MATCHES "^[0-9]+(\\.[0-9]+)*$")
  message(FATAL_ERROR "common/text/program_info.h: no version in kSystemVersion (found \"${QUARVEL_VERSION}\")")
endif()

# The revision of the package of one version: raise it for a new package of the same
# programs. The top entry of package/changelog.Debian.in names the package being made
# (@QUARVEL_PACKAGE_VERSION@): for a new version or revision, write that entry's version
# out as it was and put a new entry above it.
set(QUARVEL_PACKAGE_REVISION 1)
set(QUARVEL_PACKAGE_MAINTAINER "quarvel maintainers <quarvel@example.org>" CACHE STRING
    "The Maintainer field of the Debian package, Name <address>")

# cpack packages the tree as it is built: scripts/package builds first, and the package
# test packages the tested tree without building anything in it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarvel)
set(CPACK_PACKAGE_VERSION ${QUARVEL_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUARVEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "upload checker for GT POWER bulletin-board hosts")
set(CPACK_PACKAGE_DESCRIPTION
    "quarvel runs after each call of a GT POWER bulletin-board system: it
unpacks every upload with the sysop's archivers, scans it against a
signature file (and a clamd, where one is configured), checks its
documentation and public-domain notice, repacks good uploads into the file
area, moves bad ones aside or erases them, writes letters to the caller and
the sysop, and corrects the caller's upload figures.

The package holds quarvel, the user-record lookup gtusernum, the signature
tool quarvelsig, and quarvel-setup, which makes an installation folder for a
BBS from the samples in /usr/share/quarvel.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUARVEL_PACKAGE_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link: found by dpkg-shlibdeps on the packaged programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The archivers of the presets (quarvel/state/archiver_presets.h): zip packs and unzip
# unpacks by default; the unpackers of the other archive types are recommended, and
# `quarvel --check` names each one that is missing.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "zip, unzip")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "arj, 7zip, nomarch, unar")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "clamav-daemon, dosbox")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Read by package/prepare.cmake.
set(CPACK_QUARVEL_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_QUARVEL_BIN_DIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_QUARVEL_STRIP ${CMAKE_STRIP})
set(CPACK_QUARVEL_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_QUARVEL_MAN_DIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/package/prepare.cmake)

include(CPack)
