# The core module's part in the Linux build: SHA-256 digests over OpenSSL.
find_package(OpenSSL REQUIRED)
add_library(vt_digest digest.cpp)
target_include_directories(vt_digest PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vt_digest PUBLIC vt_core PRIVATE OpenSSL::Crypto)
