# The word-processor model: open + materialize, incremental re-materialize, load.
add_executable(folio_bench ${CMAKE_CURRENT_LIST_DIR}/folio_model_bench.cc)
target_link_libraries(folio_bench PRIVATE vorn_folio benchmark::benchmark)
