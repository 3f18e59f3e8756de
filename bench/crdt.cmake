# crdt_trace: replays an editing trace into one text object of the CRDT store.
find_package(ZLIB REQUIRED)
add_executable(crdt_trace crdt_trace.cc)
target_link_libraries(crdt_trace PRIVATE vorn_crdt nlohmann_json::nlohmann_json ZLIB::ZLIB)
