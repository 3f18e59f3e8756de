# The agent as a room participant: instruction latency, CPU while a host types, and
# peak memory, measured on real vorn-broker and vorn-agent processes.
add_executable(agent_room_bench agent_room_bench.cc)
target_link_libraries(agent_room_bench PRIVATE vorn_folio vorn_ui vorn_wire vorn_common)
target_compile_definitions(agent_room_bench PRIVATE
  VORN_AGENT_BIN="$<TARGET_FILE:vorn-agent>" VORN_BROKER_BIN="$<TARGET_FILE:vorn-broker>")
add_dependencies(agent_room_bench vorn-agent vorn-broker)
