# The action host: surveying a large resource tree and binding a large id array.
add_executable(actions_bench ${CMAKE_CURRENT_SOURCE_DIR}/actions_bench.cc)
target_link_libraries(actions_bench PRIVATE vorn_actions benchmark::benchmark)
