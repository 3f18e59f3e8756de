# The agent's own work around a model conversation, with an instant provider.
add_executable(model_bench model_bench.cc)
target_link_libraries(model_bench PRIVATE vorn_agent_model benchmark::benchmark)
