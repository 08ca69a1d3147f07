# `cpack -G DEB` in the build folder makes a Debian package of what
# `cmake --install` puts in place, installed under /usr.
set(CPACK_PACKAGE_NAME vellumcask)
set(CPACK_PACKAGE_VERSION ${VC_VERSION})
set(CPACK_PACKAGE_VENDOR "${VC_MAKER}")
if(VC_CONTACT_EMAIL)
  set(CPACK_PACKAGE_CONTACT "${VC_MAKER} <${VC_CONTACT_EMAIL}>")
else()
  set(CPACK_PACKAGE_CONTACT "${VC_MAKER}")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "password keeper with a Chinese user interface")
set(CPACK_PACKAGE_DESCRIPTION
  "Vellumcask (青枢宝匣) keeps password records (title, account, password, web
address, notes, record type, created and modified time) in key files of two
types: sealed key files (.qlts), whose records nobody can read without their
password (Argon2id and XChaCha20-Poly1305), and classic key files (.qlt), the
older format with a weak cipher that other programs read. The window adds,
edits, finds, copies and deletes records and exports and imports CSV text
files; vellumcask-cli works on both types from scripts.")
if(VC_HOMEPAGE_URL)
  set(CPACK_PACKAGE_HOMEPAGE_URL "${VC_HOMEPAGE_URL}")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries come from shlibdeps; the window also needs Qt plugins that no
# library links to: the display plugins, and the SVG image and icon plugins that
# draw its icons. The Chinese faces: Noto CJK has the sans face the quick fonts
# Tahoma and MS Sans Serif stand in with, and the Song face 宋体 stands in with.
if(VC_BUILD_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-noto-cjk, hicolor-icon-theme, shared-mime-info, desktop-file-utils, wl-clipboard")
else()
  # vellumcask-cli clip under Wayland hands the text to wl-copy.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wl-clipboard")
endif()

include(CPack)
