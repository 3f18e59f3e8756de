# Hostile bytes on the room socket: framing, decoding, the re-encoding round trip and
# the broker's routing of whatever decodes. The sources are compiled in so that the
# fuzzer sees their coverage.
add_executable(room_wire_fuzz ${CMAKE_CURRENT_LIST_DIR}/room_wire_fuzz.cc
  ${PROJECT_SOURCE_DIR}/host/wire/messages.cc ${PROJECT_SOURCE_DIR}/host/wire/frame.cc
  ${PROJECT_SOURCE_DIR}/host/wire/codec.cc ${PROJECT_BINARY_DIR}/gen/host/wire/room.capnp.c++
  ${PROJECT_SOURCE_DIR}/tools/broker/router.cc)
add_dependencies(room_wire_fuzz vorn_wire)
target_include_directories(room_wire_fuzz PRIVATE ${PROJECT_BINARY_DIR}/gen)
target_link_libraries(room_wire_fuzz PRIVATE vorn_common CapnProto::capnp CapnProto::kj)
target_compile_options(room_wire_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(room_wire_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
