# Installing as a desktop program: the executables in bin/, the pictures in
# share/quillwave/imgs/ (found relative to bin/ at run time), the desktop entry, icons,
# AppStream metadata and the man page; and the Debian package of all of it.
include(GNUInstallDirs)

set(QW_DATA_DIR ${CMAKE_INSTALL_DATADIR}/quillwave)
set(QW_VERSION_TEXT "${PROJECT_VERSION}-${QW_RELEASE_NAME}")

install(TARGETS quillwave RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET quillwave-testnet)
  install(TARGETS quillwave-testnet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/imgs DESTINATION ${QW_DATA_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/assets/desktop/quillwave.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

configure_file(${CMAKE_SOURCE_DIR}/assets/desktop/quillwave.metainfo.xml
               ${CMAKE_BINARY_DIR}/generated/example.quillwave.Quillwave.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/generated/example.quillwave.Quillwave.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(QW_DATA_DIR_ABS ${CMAKE_INSTALL_FULL_DATADIR}/quillwave)
set(QW_VERSION ${QW_VERSION_TEXT})
# Debian installs manual pages and changelogs compressed; gzip -n gives the same bytes
# on every build.
function(qw_gzip input output target)
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" gzip ${input} ${output}
    DEPENDS ${input}
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

configure_file(${CMAKE_SOURCE_DIR}/assets/desktop/quillwave.1 ${CMAKE_BINARY_DIR}/generated/quillwave.1 @ONLY)
qw_gzip(${CMAKE_BINARY_DIR}/generated/quillwave.1 ${CMAKE_BINARY_DIR}/generated/quillwave.1.gz man_page_gz)
install(FILES ${CMAKE_BINARY_DIR}/generated/quillwave.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Debian's layout for a package's documents: share/doc/<package>/ with the licence as
# "copyright" and the changelog.
set(QW_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quillwave)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${QW_DOC_DIR} RENAME copyright)
qw_gzip(${CMAKE_SOURCE_DIR}/assets/desktop/changelog ${CMAKE_BINARY_DIR}/generated/changelog.gz changelog_gz)
install(FILES ${CMAKE_BINARY_DIR}/generated/changelog.gz DESTINATION ${QW_DOC_DIR})

set(CPACK_PACKAGE_NAME quillwave)
set(CPACK_PACKAGE_VENDOR "The Quillwave developers")
set(CPACK_PACKAGE_CONTACT "The Quillwave developers <developers@quillwave.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "chat client for the Quillwave IRC network")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quillwave is a desktop chat client for the Quillwave IRC network and its
services: rooms and private conversations in windows or tabs, rich text with
smileys and links, room management, logs, highlights with sounds and a tray
icon. The package also holds quillwave-testnet, a small local IRC network to
try the program on.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QW_NETWORK_SITE})
# The libraries the executables link are found by dpkg-shlibdeps; the GStreamer plugins
# that play the highlight sounds are loaded at run time, so no library names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A package ships its programs without their symbol tables.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, fluid-soundfont-gm")
include(CPack)
