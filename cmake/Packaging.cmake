# Installation and release packages, all with the project's version:
# - Windows: a ZIP file of fbf2csv.exe, the README, the licence, the manual,
#   and a Task Scheduler task with a README.txt on setting it up;
# - Linux: a Debian package (built with debhelper) of the program, its manual
#   page, the licence and changelog, and a systemd service and timer for
#   scheduled runs, with their settings in /etc/default/fbf2csv.
# scripts/build-packages.sh makes both.

include(GNUInstallDirs)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(FBF2CSV_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(FBF2CSV_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(FBF2CSV_PACKAGE_TEXT ${PROJECT_SOURCE_DIR}/scripts/package_text.py)
set(FBF2CSV_PACKAGE_FILES ${PROJECT_BINARY_DIR}/packaging)

# package_text(SOURCE OUTPUT FORM... [DEPENDS FILE...]): OUTPUT, made from
# SOURCE in the form that scripts/package_text.py gives it (and from the files
# that form reads), built with the program.
function(package_text source output)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" DEPENDS)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${FBF2CSV_PACKAGE_FILES}
    COMMAND Python3::Interpreter ${FBF2CSV_PACKAGE_TEXT} ${source} ${output}
            ${arg_UNPARSED_ARGUMENTS}
    DEPENDS ${source} ${FBF2CSV_PACKAGE_TEXT} ${arg_DEPENDS}
    VERBATIM)
  cmake_path(GET output FILENAME name)
  add_custom_target(package_${name} ALL DEPENDS ${output})
endfunction()

if(WIN32)
  set(taskFile ${FBF2CSV_PACKAGE_FILES}/fbf2csv-task.xml)
  package_text(${FBF2CSV_PACKAGING}/windows/fbf2csv-task.xml ${taskFile} --utf16)
  # Notepad's line ends for the README of the ZIP file.
  configure_file(${FBF2CSV_PACKAGING}/windows/README.txt ${FBF2CSV_PACKAGE_FILES}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)

  install(TARGETS fbf2csv RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/MANUAL.md
                ${FBF2CSV_PACKAGE_FILES}/README.txt ${taskFile} DESTINATION .)
  install(FILES ${FBF2CSV_LICENSE} DESTINATION . RENAME LICENSE.txt)
  set(CPACK_GENERATOR ZIP)
else()
  # The manual page is made from MANUAL.md, so that the two never differ;
  # Debian installs manual pages compressed.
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

  # The Debian package is built the Debian way, with debhelper, from a
  # debian/ folder made here into the build (deb/debian): the units, the
  # settings file and the maintainer scripts take their names from below, the
  # copyright file is made from the licence. scripts/build-packages.sh runs
  # dpkg-buildpackage there; its rules build and install this build.
  set(debian ${PROJECT_BINARY_DIR}/deb/debian)
  set(changelog ${FBF2CSV_PACKAGING}/debian/changelog)
  package_text(${FBF2CSV_LICENSE} ${debian}/copyright
               --copyright ${PROJECT_NAME} ${changelog} DEPENDS ${changelog})

  # The scheduled runs: the service runs as a system account that the package
  # creates, over folders below one folder (its only writable place) that the
  # package creates too. A run that takes longer than FBF2CSV_RUN_TIME_LIMIT
  # (a share that stopped answering) is stopped, so that it never holds back
  # the runs after it; the Windows task has the same limit.
  set(FBF2CSV_USER fbf2csv)
  set(FBF2CSV_FOLDERS /var/lib/fbf2csv)
  set(FBF2CSV_SOURCE ${FBF2CSV_FOLDERS}/in)
  set(FBF2CSV_OUTPUT ${FBF2CSV_FOLDERS}/out)
  set(FBF2CSV_ARCHIVE ${FBF2CSV_FOLDERS}/archive)
  set(FBF2CSV_TIMEZONE -5)
  set(FBF2CSV_RUN_TIME_LIMIT 10min)
  foreach(template IN ITEMS fbf2csv.service fbf2csv.default fbf2csv.postinst fbf2csv.postrm)
    configure_file(${FBF2CSV_PACKAGING}/debian/${template}.in ${debian}/${template} @ONLY)
  endforeach()
  foreach(file IN ITEMS changelog control rules fbf2csv.timer source/format)
    configure_file(${FBF2CSV_PACKAGING}/debian/${file} ${debian}/${file} COPYONLY)
  endforeach()

  # What debian/rules installs into the package; debhelper adds the units,
  # the copyright file and the changelog.
  install(TARGETS fbf2csv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${FBF2CSV_MANUAL_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${debian}/fbf2csv.default DESTINATION /etc/default RENAME fbf2csv)
endif()

if(WIN32)
  set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
  set(CPACK_PACKAGE_VENDOR "the fbf2csv developers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
  set(CPACK_RESOURCE_FILE_LICENSE ${FBF2CSV_LICENSE})
  set(CPACK_STRIP_FILES ON)
  include(CPack)
endif()
