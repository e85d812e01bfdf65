# The host tools' installation (cmake --install) and their Debian package (cpack -G DEB).
include(GNUInstallDirs)

# One line for each manual page's NAME section; a tool added later gets the general one.
set(tavik_man_name_tavik-lint "check Tavik help files for what the pop-up would show wrongly")
set(tavik_man_name_tavik-view "show a Tavik help file in a terminal as the pop-up does")
set(tavik_man_name_tavik-shot "draw a frame of a Tavik help file as the DOS screen shows it")
set(tavik_man_name_tavik-sq "squeeze and unsqueeze Tavik help files")
set(tavik_man_name_tavik-index "print the frame table and settings of a Tavik help file")
set(tavik_man_name_tavik-md "write a Tavik help file from a Markdown document")

set(tavik_tools)
foreach(tool_source ${TAVIK_TOOL_SOURCES})
  get_filename_component(tool_name ${tool_source} NAME_WE)
  list(APPEND tavik_tools ${tool_name})
endforeach()
install(TARGETS ${tavik_tools} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages from each tool's own --help and --version, so they never drift from the
# program; gzip -n keeps the build's time out of the file, as Debian packages want.
find_program(TAVIK_HELP2MAN help2man)
find_program(TAVIK_GZIP gzip)
set(man_dir ${CMAKE_CURRENT_BINARY_DIR}/man)
# Each page names the other tools and where the samples and README lie.
foreach(tool ${tavik_tools})
  set(see_also)
  foreach(other ${tavik_tools})
    if(NOT other STREQUAL tool)
      list(APPEND see_also "\\fB${other}\\fR(1)")
    endif()
  endforeach()
  list(JOIN see_also ", " see_also)
  string(CONCAT see_also_text
    "[SEE ALSO]\n${see_also}\n.PP\n"
    "The sample help files TAVIK.HLP and TAVIK.HQP and their Markdown source TAVIK.md, and the\n"
    "books DOS.HLP (DOS commands), DOSAPI.HLP (DOS functions) and BIOS.HLP, each also squeezed\n"
    "as .HQP, and SHELF.HLP, the three books as one shelf, are in share/tavik under the\n"
    "installation prefix (/usr/share/tavik from the Debian package);\n"
    "README.md in share/doc/tavik describes the help file format and TAVIK.COM.\n")
  # Written only when it changed, so a new configure does not remake the pages.
  file(CONFIGURE OUTPUT ${man_dir}/${tool}.h2m CONTENT "${see_also_text}" @ONLY)
endforeach()
if(TAVIK_HELP2MAN AND TAVIK_GZIP)
  set(man_pages)
  foreach(tool ${tavik_tools})
    if(DEFINED tavik_man_name_${tool})
      set(man_name "${tavik_man_name_${tool}}")
    else()
      set(man_name "a tool for Tavik help files")
    endif()
    set(page ${man_dir}/${tool}.1)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${TAVIK_HELP2MAN} --no-info --no-discard-stderr --name=${man_name}
              --include=${man_dir}/${tool}.h2m --output=${page} $<TARGET_FILE:${tool}>
      COMMAND ${TAVIK_GZIP} -9nf ${page}
      DEPENDS ${tool} ${man_dir}/${tool}.h2m
      COMMENT "Manual page of ${tool}"
      VERBATIM)
    list(APPEND man_pages ${page}.gz)
  endforeach()
  add_custom_target(tavik_man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man or gzip not found: the tools are installed without manual pages")
endif()

# The samples are data the tools and TAVIK.COM open, not only reading matter, so they go to
# share/tavik: Debian lets /usr/share/doc be left out of an installation (path-exclude),
# and nothing that a program or an example command needs may live there.
file(GLOB host_samples CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/samples/*.HLP
     ${CMAKE_SOURCE_DIR}/samples/*.HQP ${CMAKE_SOURCE_DIR}/samples/*.md)
install(FILES ${host_samples} DESTINATION ${CMAKE_INSTALL_DATADIR}/tavik)
# The books as the build makes them, plain and squeezed, beside the sample.
install(FILES ${TAVIK_BOOK_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/tavik)

# README and LICENSE, and LICENSE again as the copyright file every Debian package carries
# in /usr/share/doc/PACKAGE (the package is named tavik, so that folder is this one).
configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_BINARY_DIR}/copyright COPYONLY)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
        ${CMAKE_CURRENT_BINARY_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavik)

# cpack -G DEB in the build folder: tavik_VERSION_ARCH.deb of the host tools.
set(CPACK_PACKAGE_NAME tavik)
set(CPACK_PACKAGE_VENDOR "The Tavik developers")
set(CPACK_PACKAGE_CONTACT "The Tavik developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "author tools for Tavik, the DOS hypertext help pop-up")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Tavik developers")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The long description in lines of at most 79 characters, as dpkg shows it.
set(CPACK_PACKAGE_DESCRIPTION
  "Tavik is a memory-resident hypertext help pop-up for MS-DOS. These host\n"
  "tools show an author what Tavik will see: tavik-lint checks help files,\n"
  "tavik-view runs the pop-up in a terminal, tavik-shot draws a frame as the\n"
  "DOS screen shows it, tavik-sq squeezes and unsqueezes, tavik-index prints\n"
  "the frame table and tavik-md writes a help file from Markdown. The sample\n"
  "help file, the books of the DOS commands, the DOS functions and the\n"
  "BIOS, and the shelf of the three, are in /usr/share/tavik.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# tavik-shot draws with the console font of console-data unless --font names another.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS console-data)
find_program(TAVIK_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(TAVIK_FILE file)
if(TAVIK_DPKG_SHLIBDEPS AND TAVIK_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without dpkg-dev the libraries are named by hand: those of Debian 12.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libstdc++6, libgcc-s1, zlib1g, libncursesw6, libtinfo6, libcmark0.30.2")
endif()
set(CPACK_GENERATOR DEB)
include(CPack)
