# Chat action payloads from the room: decode and apply against a small chat
# document. The chat sources are compiled in so that the fuzzer sees their coverage.
get_target_property(VORN_CHAT_SOURCES vorn_chat SOURCES)
list(TRANSFORM VORN_CHAT_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/apps/chat/)
add_executable(chat_fuzz ${CMAKE_CURRENT_LIST_DIR}/chat_fuzz.cc ${VORN_CHAT_SOURCES})
get_target_property(VORN_CHAT_LIBS vorn_chat LINK_LIBRARIES)
target_link_libraries(chat_fuzz PRIVATE ${VORN_CHAT_LIBS})
target_compile_options(chat_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(chat_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
