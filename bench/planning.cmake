# The keyword planner and the discovery listings over catalogues of growing size.
add_executable(planning_bench planning_bench.cc)
target_link_libraries(planning_bench PRIVATE vorn_agent_planning benchmark::benchmark)
