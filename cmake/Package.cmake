# `cpack -G DEB` in a build folder makes the Debian package; scripts/package.sh does it all.

set(CPACK_PACKAGE_NAME kavrena)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kavrena developers")
set(CPACK_PACKAGE_CONTACT "Kavrena developers <${KAVRENA_CONTACT}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rewrite the Cyrillic text of MP3 tags in Latin letters")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's captions are measured for Arial's widths; Liberation Sans has them. Qt's own
# dialogs and buttons speak Russian from Qt's translations, which no library link shows.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack puts the summary first and indents this, the long description, as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
Kavrena rewrites the text tags of MP3 files (ID3v2 at the start, ID3v1 and
a Lyrics3 v2 block at the end) so that Russian Cyrillic becomes Latin
letters, for players that cannot show Cyrillic. The sound is never touched,
and a file that has to be rebuilt is replaced in one step.

The package holds the window, kavrena, with its menu entry, and the command
kavrena-cli, which does the same from a terminal and can show first what
would change. Both speak Russian.")

include(CPack)
