# The jobs module's part in the Linux build: the job runners and progress events, over the
# stage driver (slides on PDFium and libpng, sync on curl) and the installer (libarchive).
add_library(vt_backend_jobs progress_events.cpp jobs.cpp)
target_include_directories(vt_backend_jobs PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vt_backend_jobs PUBLIC vt_backend_job_config vt_backend_records
  vt_backend_runtime vt_records vt_stages vt_json)
