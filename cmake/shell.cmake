# The GTK panel: the page and images compiled in, the GTK backend and `vornmcp_desktop`.
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)

set(VORNMCP_PAGE_DIST "" CACHE PATH "An already built page to embed instead of building ui/ (experiments)")

# Host tool that turns files into gzip-compressed arrays.
add_executable(embed_files cmake/embed_files.cpp)
target_link_libraries(embed_files PRIVATE ZLIB::ZLIB)

set(VORNMCP_GENERATED ${CMAKE_BINARY_DIR}/generated)
set(VORNMCP_UI_DIR ${CMAKE_SOURCE_DIR}/ui)

if(VORNMCP_DEV_SERVER)
  # The dev server serves the page; nothing of it is embedded.
  set(VORNMCP_PAGE_ARGS)
  set(VORNMCP_PAGE_DEPENDS)
elseif(VORNMCP_PAGE_DIST)
  set(VORNMCP_PAGE_ARGS --dir ${VORNMCP_PAGE_DIST} --require /index.html)
  set(VORNMCP_PAGE_DEPENDS)
else()
  file(GLOB_RECURSE VORNMCP_UI_SOURCES CONFIGURE_DEPENDS
    ${VORNMCP_UI_DIR}/src/* ${VORNMCP_UI_DIR}/public/* ${VORNMCP_UI_DIR}/index.html
    ${VORNMCP_UI_DIR}/package.json ${VORNMCP_UI_DIR}/package-lock.json
    ${VORNMCP_UI_DIR}/vite.config.* ${VORNMCP_UI_DIR}/tsconfig*.json)
  # npm writes ui/dist; the stamp records when it last did so for these sources.
  add_custom_command(
    OUTPUT ${VORNMCP_GENERATED}/page-build.stamp
    COMMAND ${CMAKE_COMMAND} -DUI_DIR=${VORNMCP_UI_DIR} -DSTAMP=${VORNMCP_GENERATED}/page-build.stamp
            -DCONSOLE_URL=${VORNMCP_CONSOLE_URL} -P ${CMAKE_SOURCE_DIR}/cmake/build_page.cmake
    DEPENDS ${VORNMCP_UI_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/build_page.cmake
    COMMENT "Building the page (npm run build in ui/)"
    USES_TERMINAL)
  set(VORNMCP_PAGE_ARGS --dir ${VORNMCP_UI_DIR}/dist --require /index.html)
  set(VORNMCP_PAGE_DEPENDS ${VORNMCP_GENERATED}/page-build.stamp)
endif()

# Runs on every build: the page's file names are content hashes, unknown until it is built. The
# tool rewrites its output only when the files changed, so nothing recompiles needlessly.
add_custom_target(page_files
  COMMAND embed_files ${VORNMCP_GENERATED}/page_files.cpp embedded_page_files ${VORNMCP_PAGE_ARGS}
  BYPRODUCTS ${VORNMCP_GENERATED}/page_files.cpp
  DEPENDS ${VORNMCP_PAGE_DEPENDS}
  COMMENT "Embedding the page")

set(VORNMCP_ICON_FILES --file /tray.png ${CMAKE_SOURCE_DIR}/icons/tray.png --file /128x128.png ${CMAKE_SOURCE_DIR}/icons/128x128.png)
add_custom_command(
  OUTPUT ${VORNMCP_GENERATED}/icon_files.cpp
  COMMAND embed_files ${VORNMCP_GENERATED}/icon_files.cpp embedded_icon_files
          ${VORNMCP_ICON_FILES} --require /tray.png
  DEPENDS embed_files ${CMAKE_SOURCE_DIR}/icons/tray.png ${CMAKE_SOURCE_DIR}/icons/128x128.png
  COMMENT "Embedding the icons")

add_library(vornmcp_embedded OBJECT ${VORNMCP_GENERATED}/page_files.cpp ${VORNMCP_GENERATED}/icon_files.cpp)
add_dependencies(vornmcp_embedded page_files)
target_link_libraries(vornmcp_embedded PRIVATE vornmcp_app)
target_compile_options(vornmcp_embedded PRIVATE -Wno-pedantic)
# Each generated file names its arrays alike: they cannot share a unity batch.
set_target_properties(vornmcp_embedded PROPERTIES UNITY_BUILD OFF)

# The GTK backend: above the app layer, below the executables.
set(VORNMCP_GTK_SOURCES
  src/shell/gtk/context_menu.cpp
  src/shell/gtk/gl_drivers.cpp
  src/shell/gtk/gtk_main_window.cpp
  src/shell/gtk/desktop_notifications.cpp
  src/shell/gtk/folder_chooser.cpp
  src/shell/gtk/gtk_shell.cpp
  src/shell/gtk/navigation_policy.cpp
  src/shell/gtk/page_scheme.cpp
  src/shell/gtk/panel_instance.cpp
  src/shell/gtk/script_bridge.cpp
  src/shell/gtk/system_browser.cpp
  src/shell/gtk/tray_indicator.cpp)

function(vornmcp_add_panel executable backend)
  add_library(${backend} STATIC ${ARGN})
  target_link_libraries(${backend} PUBLIC vornmcp_app PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::APPINDICATOR)
  # The backend's own headers, under the include root of its own.
  set(root ${CMAKE_BINARY_DIR}/include/${backend})
  file(MAKE_DIRECTORY ${root}/shell)
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/shell/gtk ${root}/shell/gtk SYMBOLIC)
  target_include_directories(${backend} PUBLIC ${root})
  target_compile_definitions(${backend} PRIVATE $<$<BOOL:${VORNMCP_DEV_SERVER}>:VORNMCP_DEV_SERVER>)
  # GTK's own headers do not pass -Wpedantic.
  target_compile_options(${backend} PRIVATE -Wno-pedantic)
  add_executable(${executable} src/shell/gtk/main.cpp $<TARGET_OBJECTS:vornmcp_embedded>)
  target_link_libraries(${executable} PRIVATE ${backend})
endfunction()

vornmcp_add_panel(vornmcp_desktop vornmcp_shell_gtk ${VORNMCP_GTK_SOURCES})

# The same panel with the page test hook (src/shell/gtk/test_hook.hpp) for the real-window tests
# and the start-up benchmark; `vornmcp_desktop` itself never carries it.
if(VORNMCP_TEST_HOOKS)
  vornmcp_add_panel(vornmcp_desktop_test vornmcp_shell_gtk_test ${VORNMCP_GTK_SOURCES} src/shell/gtk/test_hook.cpp)
  target_compile_definitions(vornmcp_shell_gtk_test PRIVATE VORNMCP_TEST_HOOKS)
endif()
