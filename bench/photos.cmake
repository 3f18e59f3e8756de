# The photos model on a 100,000-photograph library: one SetFavorite applied and
# committed with its incremental save, and the catalogue survey.
add_executable(photos_bench ${CMAKE_CURRENT_LIST_DIR}/photos_bench.cc)
target_link_libraries(photos_bench PRIVATE vorn_photos benchmark::benchmark)
