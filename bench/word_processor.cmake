# The word-processor model: building and surveying the catalogue tree of a large
# document, and applying one text splice to a 1 MB document.
add_executable(word_processor_bench ${CMAKE_CURRENT_LIST_DIR}/word_processor_bench.cc)
target_link_libraries(word_processor_bench PRIVATE vorn_word_processor benchmark::benchmark)
