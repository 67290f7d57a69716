# The verification module's part in the Linux build: the checks over frame grabs, decoded by the
# slides' image module.
add_library(vt_verify verify.cpp)
target_include_directories(vt_verify PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vt_verify PUBLIC vt_verify_checks PRIVATE vt_slides)
