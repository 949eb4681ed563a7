# `make install` (cmake --install with a prefix; DESTDIR is honoured): the two programs, their
# manual pages (gzipped), and under share/doc/skrib the README, docs/ beside it so that the
# README's links resolve, the examples, copyright and changelog.gz. `make uninstall` takes
# away what that install put there: its files and the directories it created, noted in
# install_record.txt (CPack's staging install rewrites install_manifest.txt, so uninstall
# never reads that).
include(GNUInstallDirs)

find_program(GZIP_PROGRAM gzip REQUIRED)
set(SKRIB_GZIPPED "")
foreach(source man/skrib.1 man/skrib-sysop.1 packaging/changelog)
  get_filename_component(leaf ${source} NAME)
  set(gz ${CMAKE_BINARY_DIR}/gz/${leaf}.gz)
  # -n: no name or time stamp inside, so that the same source gives the same bytes.
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gz
    COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_SOURCE_DIR}/${source} > ${gz}
    DEPENDS ${CMAKE_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND SKRIB_GZIPPED ${gz})
endforeach()
add_custom_target(gzipped_docs ALL DEPENDS ${SKRIB_GZIPPED})

# Before anything is copied: note which of the directories this install writes into do not
# exist yet, so that uninstall removes those and no others (never /usr/bin itself).
# Installing again into the same place keeps the directories noted the first time.
set(SKRIB_INSTALL_DIRS ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1)
file(GLOB_RECURSE doc_entries LIST_DIRECTORIES true CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/docs/* ${CMAKE_SOURCE_DIR}/examples/*)
foreach(entry ${CMAKE_SOURCE_DIR}/docs ${CMAKE_SOURCE_DIR}/examples ${doc_entries})
  if(IS_DIRECTORY ${entry})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${entry})
    list(APPEND SKRIB_INSTALL_DIRS ${CMAKE_INSTALL_DOCDIR}/${rel})
  endif()
endforeach()
install(CODE "
  set(skrib_record \"${CMAKE_BINARY_DIR}/install_record.txt\")
  set(skrib_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(skrib_created \"\")
  if(EXISTS \"\${skrib_record}\")
    file(STRINGS \"\${skrib_record}\" skrib_old REGEX \"^dir:\")
    list(TRANSFORM skrib_old REPLACE \"^dir:\" \"\")
    foreach(dir \${skrib_old})
      string(FIND \"\${dir}/\" \"\${skrib_root}/\" at)
      if(at EQUAL 0)
        list(APPEND skrib_created \"\${dir}\")
      endif()
    endforeach()
  endif()
  foreach(rel ${SKRIB_INSTALL_DIRS})
    set(dir \"\${skrib_root}\")
    string(REPLACE \"/\" \";\" parts \"\${rel}\")
    foreach(part \"\" \${parts})
      if(NOT part STREQUAL \"\")
        set(dir \"\${dir}/\${part}\")
      endif()
      if(NOT IS_DIRECTORY \"\${dir}\")
        list(APPEND skrib_created \"\${dir}\")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES skrib_created)
")

install(TARGETS skrib skrib-sysop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/gz/skrib.1.gz ${CMAKE_BINARY_DIR}/gz/skrib-sysop.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md packaging/copyright ${CMAKE_BINARY_DIR}/gz/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples PATTERN run.sh EXCLUDE)
# The remote example's runner finds the installed door and works in the user's own data
# directory when started from here.
install(PROGRAMS examples/remote/run.sh DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/remote)

# When everything is in place: the record, each file as installed (DESTDIR included).
install(CODE "
  # Not for CPack's own staging install, which is no install of this build.
  if(NOT skrib_root MATCHES \"/_CPack_Packages/\")
    set(skrib_lines \"\")
    foreach(f \${CMAKE_INSTALL_MANIFEST_FILES})
      string(APPEND skrib_lines \"file:\$ENV{DESTDIR}\${f}\\n\")
    endforeach()
    foreach(d \${skrib_created})
      string(APPEND skrib_lines \"dir:\${d}\\n\")
    endforeach()
    file(WRITE \"\${skrib_record}\" \"\${skrib_lines}\")
  endif()
")

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DBINARY_DIR=${CMAKE_BINARY_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake
  VERBATIM)
