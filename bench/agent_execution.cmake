# One direct edit of the shared document (apply_edit) on documents of growing size.
add_executable(agent_execution_bench agent_execution_bench.cc)
target_link_libraries(agent_execution_bench PRIVATE vorn_agent_execution benchmark::benchmark)
