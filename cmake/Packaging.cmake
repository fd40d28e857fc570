# Installation and release packages, all with the project's version:
# - Windows: a ZIP file of fbf2csv.exe, the README, the licence and the manual;
# - Linux: a Debian package of the program, its manual page and the licence.
# scripts/build-packages.sh makes both.

include(GNUInstallDirs)

set(FBF2CSV_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

if(WIN32)
  install(TARGETS fbf2csv RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/MANUAL.md DESTINATION .)
  install(FILES ${FBF2CSV_LICENSE} DESTINATION . RENAME LICENSE.txt)
  set(CPACK_GENERATOR ZIP)
else()
  # The manual page is made from MANUAL.md, so that the two never differ;
  # Debian installs manual pages compressed.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(FBF2CSV_MANUAL_SOURCE ${PROJECT_SOURCE_DIR}/MANUAL.md)
  set(FBF2CSV_MANUAL_GENERATOR ${PROJECT_SOURCE_DIR}/scripts/generate_manual_page.py)
  set(FBF2CSV_MANUAL_PAGE ${PROJECT_BINARY_DIR}/doc/fbf2csv.1)
  string(TIMESTAMP FBF2CSV_MANUAL_DATE "%Y-%m-%d" UTC)  # SOURCE_DATE_EPOCH, if set
  set(manualArguments ${FBF2CSV_MANUAL_SOURCE} --version ${PROJECT_VERSION}
                      --date ${FBF2CSV_MANUAL_DATE})
  add_custom_command(
    OUTPUT ${FBF2CSV_MANUAL_PAGE} ${FBF2CSV_MANUAL_PAGE}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
    COMMAND Python3::Interpreter ${FBF2CSV_MANUAL_GENERATOR} ${manualArguments}
            --output ${FBF2CSV_MANUAL_PAGE}
    COMMAND Python3::Interpreter ${FBF2CSV_MANUAL_GENERATOR} ${manualArguments}
            --output ${FBF2CSV_MANUAL_PAGE}.gz --gzip
    DEPENDS ${FBF2CSV_MANUAL_SOURCE} ${FBF2CSV_MANUAL_GENERATOR}
    COMMENT "Making the manual page fbf2csv.1 from MANUAL.md"
    VERBATIM)
  add_custom_target(manual_page ALL DEPENDS ${FBF2CSV_MANUAL_PAGE} ${FBF2CSV_MANUAL_PAGE}.gz)

  install(TARGETS fbf2csv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${FBF2CSV_MANUAL_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${FBF2CSV_LICENSE} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the fbf2csv developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "fbf2csv is a batch converter for meter readings, started by a scheduler. One run turns
every meter-read record of the Flexible Billing Format DAT files in a source folder into a
row of a CSV file and moves each converted DAT file into an archive folder. Failures are
logged with a timestamp on standard error and shown in the exit status.")
set(CPACK_RESOURCE_FILE_LICENSE ${FBF2CSV_LICENSE})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the fbf2csv developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
