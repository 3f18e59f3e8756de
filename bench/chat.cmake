# The chat model on a 50-channel, 100,000-message chat: sending one message and
# surveying the catalogue.
add_executable(chat_bench ${CMAKE_CURRENT_LIST_DIR}/chat_bench.cc)
target_link_libraries(chat_bench PRIVATE vorn_chat benchmark::benchmark)
