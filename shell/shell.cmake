# The desktop shell: portable parts (vt_shell_core), the Linux engine on GTK 3 + WebKitGTK 4.1
# (vt_shell_linux) and the program `vantorel` with the front end's build output embedded.
pkg_check_modules(VT_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
pkg_check_modules(VT_BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
find_package(OpenSSL REQUIRED)

set(VT_FRONTEND_DIST "${PROJECT_SOURCE_DIR}/frontend/dist" CACHE PATH
    "The front end's build output embedded into the program")

add_library(vt_shell_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/asset_scope.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_range.cpp
  ${CMAKE_CURRENT_LIST_DIR}/embedded.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_guard.cpp
)
target_include_directories(vt_shell_core PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(vt_shell_core PRIVATE
  VT_APP_VERSION="${PROJECT_VERSION}"
  VT_APP_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  VT_APP_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  VT_APP_VERSION_PATCH=${PROJECT_VERSION_PATCH})

target_link_libraries(vt_shell_core PUBLIC vt_backend_commands vt_core vt_platform
  nlohmann_json::nlohmann_json PkgConfig::VT_BROTLI)

# Loopback asset endpoint (POSIX sockets), testable without a window.
add_library(vt_shell_assets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/linux/asset_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/asset_file.cpp
)
target_link_libraries(vt_shell_assets PUBLIC vt_shell_core Threads::Threads)

add_library(vt_shell_linux STATIC
  ${CMAKE_CURRENT_LIST_DIR}/linux/app_icon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/engine_webkitgtk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/stack_thread_posix.cpp
)
target_link_libraries(vt_shell_linux PUBLIC vt_shell_assets PkgConfig::VT_GTK)

# Build step: the front end's files, Brotli-compressed into a generated source.
add_executable(vt_embed_gen ${CMAKE_CURRENT_LIST_DIR}/embed_gen.cpp)
target_link_libraries(vt_embed_gen PRIVATE PkgConfig::VT_BROTLI OpenSSL::Crypto)
set(VT_EMBEDDED_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/embedded_front_end.cpp)
add_custom_target(vt_embedded_files
  COMMAND vt_embed_gen ${VT_FRONTEND_DIST} ${VT_EMBEDDED_SOURCE}
  BYPRODUCTS ${VT_EMBEDDED_SOURCE}
  COMMENT "Embedding the front end from ${VT_FRONTEND_DIST}"
  VERBATIM)

add_library(vt_shell_embedded STATIC ${VT_EMBEDDED_SOURCE})
add_dependencies(vt_shell_embedded vt_embedded_files)
target_link_libraries(vt_shell_embedded PUBLIC vt_shell_core)

add_executable(vantorel
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app.cpp
)
target_link_libraries(vantorel PRIVATE vt_shell_linux vt_shell_embedded)

# The packaging icons, drawn as the window icon is: `cmake --build build --target icons` (or
# scripts/make-icons.sh) rewrites icons/, whose files are committed.
add_executable(vt_icon_gen ${CMAKE_CURRENT_LIST_DIR}/linux/icon_gen.cpp)
find_package(PNG REQUIRED)
target_link_libraries(vt_icon_gen PRIVATE vt_shell_linux PNG::PNG)
add_custom_target(icons
  COMMAND vt_icon_gen ${PROJECT_SOURCE_DIR}/icons
  COMMENT "Drawing the packaging icons into ${PROJECT_SOURCE_DIR}/icons"
  VERBATIM)

# Installation on a Linux desktop: the program, its menu entry and its icon in the hicolor
# theme under the application's identifier (`cmake --install build --prefix ~/.local`).
include(GNUInstallDirs)
set(VT_APP_ID com.vantorel.app)
install(TARGETS vantorel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/${VT_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(icon IN ITEMS "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET icon 0 file)
  list(GET icon 1 folder)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${file}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${folder}/apps
    RENAME ${VT_APP_ID}.png)
endforeach()
