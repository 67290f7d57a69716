# The platform module on Windows (Win32 calls, wide strings).
target_sources(vt_platform PRIVATE
  env_windows.cpp
  file_lock_windows.cpp
  files_windows.cpp
  folders_windows.cpp
  library_windows.cpp
  names_windows.cpp
  process_windows.cpp
  program_guard_windows.cpp
  stdio_windows.cpp
  text_windows.cpp
)
target_compile_definitions(vt_platform PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(vt_platform PUBLIC Threads::Threads shell32 ole32 uuid)
