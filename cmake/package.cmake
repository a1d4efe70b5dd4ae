# Install rules and the Debian package (`make package`, packaging/make-deb.sh).
#
# The panel runs its tool from the binaries/ folder beside its own executable, so both executables
# live in one private folder, /usr/lib/vornmcp-desktop, and /usr/bin holds relative links to them
# (relative, so an unpacked tree works under any root).
if(NOT TARGET vornmcp_desktop)
  return()
endif()

set(VORNMCP_TOOL_BINARY "" CACHE FILEPATH "A vornmcp tool to ship as binaries/vornmcp (empty: the folder ships empty)")

set(VORNMCP_PACKAGE_NAME vornmcp-desktop)
set(VORNMCP_APP_ID com.vorn.mcp.desktop)
set(VORNMCP_PACKAGE_CONTACT "Quelvaro <packages@vorn.dev>")
set(VORNMCP_INSTALL_DIR lib/${VORNMCP_PACKAGE_NAME})
set(VORNMCP_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(VORNMCP_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package-files)

install(TARGETS vornmcp_desktop vornmcp-panel RUNTIME DESTINATION ${VORNMCP_INSTALL_DIR})
install(DIRECTORY DESTINATION ${VORNMCP_INSTALL_DIR}/binaries)
if(VORNMCP_TOOL_BINARY)
  if(NOT EXISTS "${VORNMCP_TOOL_BINARY}" OR IS_DIRECTORY "${VORNMCP_TOOL_BINARY}")
    message(FATAL_ERROR "VORNMCP_TOOL_BINARY is not a file: ${VORNMCP_TOOL_BINARY}")
  endif()
  install(PROGRAMS ${VORNMCP_TOOL_BINARY} DESTINATION ${VORNMCP_INSTALL_DIR}/binaries RENAME vornmcp)
endif()

file(MAKE_DIRECTORY ${VORNMCP_PACKAGE_FILES}/bin)
file(CREATE_LINK ../${VORNMCP_INSTALL_DIR}/vornmcp_desktop ${VORNMCP_PACKAGE_FILES}/bin/vornmcp-desktop SYMBOLIC)
file(CREATE_LINK ../${VORNMCP_INSTALL_DIR}/vornmcp-panel ${VORNMCP_PACKAGE_FILES}/bin/vornmcp-panel SYMBOLIC)
install(FILES ${VORNMCP_PACKAGE_FILES}/bin/vornmcp-desktop ${VORNMCP_PACKAGE_FILES}/bin/vornmcp-panel DESTINATION bin)

install(FILES ${VORNMCP_PACKAGING_DIR}/${VORNMCP_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${VORNMCP_PACKAGING_DIR}/${VORNMCP_APP_ID}.metainfo.xml DESTINATION share/metainfo)
foreach(icon IN ITEMS "32:${CMAKE_SOURCE_DIR}/icons/32x32.png" "64:${VORNMCP_PACKAGING_DIR}/icons/64x64.png"
                      "128:${CMAKE_SOURCE_DIR}/icons/128x128.png" "256:${CMAKE_SOURCE_DIR}/icons/128x128@2x.png")
  string(REPLACE ":" ";" icon "${icon}")
  list(GET icon 0 size)
  list(GET icon 1 image)
  install(FILES ${image} DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${VORNMCP_PACKAGE_NAME}.png)
endforeach()
install(FILES ${VORNMCP_PACKAGING_DIR}/icons/${VORNMCP_PACKAGE_NAME}.svg DESTINATION share/icons/hicolor/scalable/apps)

# Debian wants the changelog and the manual pages compressed, without a time stamp in the header.
set(VORNMCP_COMPRESSED)
foreach(file IN ITEMS changelog man/vornmcp-desktop.1 man/vornmcp-panel.1)
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${VORNMCP_PACKAGE_FILES}/${name}.gz
    COMMAND gzip -n -9 -c ${VORNMCP_PACKAGING_DIR}/${file} > ${VORNMCP_PACKAGE_FILES}/${name}.gz
    DEPENDS ${VORNMCP_PACKAGING_DIR}/${file}
    VERBATIM)
  list(APPEND VORNMCP_COMPRESSED ${VORNMCP_PACKAGE_FILES}/${name}.gz)
endforeach()
add_custom_target(vornmcp_package_files ALL DEPENDS ${VORNMCP_COMPRESSED})
install(FILES ${VORNMCP_PACKAGING_DIR}/copyright ${VORNMCP_PACKAGE_FILES}/changelog.gz
        DESTINATION share/doc/${VORNMCP_PACKAGE_NAME})
install(FILES ${VORNMCP_PACKAGE_FILES}/vornmcp-desktop.1.gz ${VORNMCP_PACKAGE_FILES}/vornmcp-panel.1.gz
        DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VORNMCP_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quelvaro)
set(CPACK_PACKAGE_CONTACT ${VORNMCP_PACKAGE_CONTACT})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://vorn.dev/)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "GUI management panel for Vorn MCP
Vornmcp Desktop is a small control panel for vornmcp, the command-line tool
that serves the Model Context Protocol (MCP) to AI code editors. It starts
the service, shows whether it runs, keeps the AppKey, writes the MCP server
entry into the editors' settings, installs the tool and the Vorn Skill and
shows the end of the service log. It keeps an entry in the status bar.")
# The libraries the executables link come from dpkg-shlibdeps. libcurl, libcrypto and libarchive
# are opened on first use instead (src/platform/shared_library.hpp), so no tool sees them: they are
# named here, with ps, which the panel runs to name a service it did not start.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libssl3, libarchive13, procps")
# Only the package's own tree says "deb"; an install by hand (`cmake --install`) is not a package.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package_marker.cmake)
set(CPACK_VORNMCP_PACKAGE_MARKER ${CPACK_PACKAGING_INSTALL_PREFIX}/${VORNMCP_INSTALL_DIR}/package-type)
include(CPack)
