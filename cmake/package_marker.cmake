# Run by CPack once it has installed the files to pack and before it packs them: the marker that
# tells the panel it runs from the package (src/platform/installed_package.hpp).
string(TOLOWER "${CPACK_GENERATOR}" package_type)
file(WRITE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_VORNMCP_PACKAGE_MARKER}" "${package_type}\n")
