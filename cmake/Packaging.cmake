# The Debian package, built with `cpack -G DEB` (or `cpack --preset deb`) from the installed files.

set(QUENDRIX_PACKAGE_MAINTAINER "The Quendrix authors <quendrix@users.noreply.github.com>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME quendrix)
set(CPACK_PACKAGE_VENDOR "The Quendrix authors")
set(CPACK_PACKAGE_CONTACT "${QUENDRIX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search ranges of decimal numbers for narcissistic numbers")
set(CPACK_PACKAGE_DESCRIPTION [[
Quendrix finds narcissistic numbers: numbers equal to the sum of their own
digits, each raised to the number of digits, such as 153 = 1^3 + 5^3 + 3^3.
Its window (in German) searches any range from 3 to 19 digits in a fraction
of a second, computes every number exactly, lists the hits and can write them
to numbered result files framed by time stamps. The command quendrix-search
finds every narcissistic number there is, up to 60 digits, in a fraction of a
second, for scripts and servers.]])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Quendrix)
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUENDRIX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
# The dependencies are read from the programs' linked libraries by dpkg-shlibdeps. The window's
# font and Qt's German texts are data no library names; without them it falls back to others.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, qt6-translations-l10n")

include(CPack)
