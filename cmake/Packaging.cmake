# First use and installation: the demo job, the desktop entry and icons, the manual pages, the bash
# completion, the Debian package (CPack) and their tests. Included once from the top-level CMakeLists.txt.

add_subdirectory(tools/demo)
add_subdirectory(packaging)

# The Debian package: `make package` (cpack -G DEB in build/) gives tarmek32_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarmek32)
set(CPACK_PACKAGE_VENDOR "Tarmek32 developers")
set(CPACK_PACKAGE_CONTACT "Tarmek32 developers <tarmek32@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert SCORE music files to EPS and repair SCORLAS's EPS output")
# The extended description: lines of fewer than 80 characters, as Debian's policy asks.
set(CPACK_PACKAGE_DESCRIPTION
  "Tarmek32 is a desktop tool for engravers who work with the SCORE music
notation system. It converts SCORE files (.mus, .pag) to EPS by driving
SCORE's console converter SCORLAS through keystrokes and its screen, repairs
the known faults of SCORLAS's EPS output (bounding box, ledger page size,
file names, cut font names), prints EPS files as raw PostScript with the
Type 1 fonts they need, and reports on fonts. tarmek32-cli runs the same
conversion and repair from a shell.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ghostscript, gv, cups-client")
include(CPack)
