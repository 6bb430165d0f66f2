# The install tree a firmware image is made from:
#   sbin/               the daemons (corvad, tessard)
#   bin/                the tools (linectl, corvadctl, tessctl)
#   share/man/man5, 8   manual pages
#   share/doc/corvad/   example configuration, user file, inetd, xinetd and
#                       init script
# `cmake --install build/<preset> --prefix /usr [--strip]`, with DESTDIR for a
# staging directory.
include(GNUInstallDirs)

foreach(program corvad tessard)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
  endif()
endforeach()
foreach(program linectl corvadctl tessctl)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Every page of man/ goes to the section its suffix names.
file(GLOB gw_man_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.[1-8])
foreach(page IN LISTS gw_man_pages)
  string(REGEX REPLACE ".*\\.([1-8])$" "\\1" section ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

# Examples: examples/PROGRAM/ becomes share/doc/PROGRAM/; the init script
# keeps its execute bits.
file(GLOB gw_example_dirs CONFIGURE_DEPENDS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/examples/*)
foreach(dir IN LISTS gw_example_dirs)
  if(IS_DIRECTORY ${dir})
    get_filename_component(program ${dir} NAME)
    install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${program}
            USE_SOURCE_PERMISSIONS)
  endif()
endforeach()
