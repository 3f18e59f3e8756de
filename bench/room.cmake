# Room broker throughput and the idle agent's CPU use (process-level).
add_executable(room_bench ${CMAKE_CURRENT_LIST_DIR}/room_bench.cc)
target_link_libraries(room_bench PRIVATE vorn_wire vorn_common benchmark::benchmark)
add_dependencies(room_bench vorn-broker vorn-agent)
target_compile_definitions(room_bench PRIVATE VORN_BROKER_BIN="$<TARGET_FILE:vorn-broker>"
                           VORN_AGENT_BIN="$<TARGET_FILE:vorn-agent>")
