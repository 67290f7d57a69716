# The Windows build: the modules that need no third-party library besides the header-only
# JSON library, and their tests, run under Wine. The shell (WebView2), the installer and the
# modules on curl, libpng, libarchive or PDFium have no Windows build yet; the parts of core,
# verification and the back end's jobs on such libraries sit in their modules' os_posix.cmake,
# which Linux alone includes.
find_package(Threads REQUIRED)
# GCC 12's libstdc++ string copies give false -Wrestrict warnings at -O2 (GCC bug 105651).
add_compile_options(-Wno-restrict)

# nlohmann/json is header-only: its folder alone, without the rest of the host's /usr/include.
set(VT_JSON_INCLUDE ${CMAKE_BINARY_DIR}/json_include)
file(MAKE_DIRECTORY ${VT_JSON_INCLUDE})
file(CREATE_LINK /usr/include/nlohmann ${VT_JSON_INCLUDE}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${VT_JSON_INCLUDE})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

add_subdirectory(platform)
add_subdirectory(pipeline/core)
add_subdirectory(pipeline/json)
add_subdirectory(pipeline/records)
add_subdirectory(pipeline/tools)
add_subdirectory(pipeline/transcribe)
add_subdirectory(pipeline/composition)
add_subdirectory(pipeline/render)
add_subdirectory(pipeline/verify)
add_subdirectory(backend/records)
add_subdirectory(backend/jobs)

if(VT_BUILD_TESTS)
  enable_testing()
  # GoogleTest from Debian's sources, compiled by the same compiler (it defines GTest::gtest_main).
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
  include(cmake/testing.cmake)
  add_subdirectory(tests/windows)
endif()
