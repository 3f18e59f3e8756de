# Process-level tests of vorn-broker.
vorn_test(NAME room_broker_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/room_broker_test.cc
          DEPS vorn_wire vorn_common LABELS e2e)
add_dependencies(room_broker_test vorn-broker)
target_compile_definitions(room_broker_test PRIVATE
                           VORN_BROKER_BIN="$<TARGET_FILE:vorn-broker>")

# vorn-agent joining a room served by vorn-broker.
vorn_test(NAME room_agent_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/room_agent_test.cc
          DEPS vorn_wire vorn_common LABELS e2e)
add_dependencies(room_agent_test vorn-broker vorn-agent)
target_compile_definitions(room_agent_test PRIVATE VORN_BROKER_BIN="$<TARGET_FILE:vorn-broker>"
                           VORN_AGENT_BIN="$<TARGET_FILE:vorn-agent>")

# Hostile participants against vorn-broker: bounded memory, the room still served.
vorn_test(NAME room_hostile_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/room_hostile_test.cc
          DEPS vorn_wire vorn_common LABELS e2e)
add_dependencies(room_hostile_test vorn-broker)
target_compile_definitions(room_hostile_test PRIVATE VORN_BROKER_BIN="$<TARGET_FILE:vorn-broker>")
