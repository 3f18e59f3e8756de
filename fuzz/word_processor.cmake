# Word-processor action payloads from the room: decode, check and apply against a
# small document. The word-processor sources are compiled in so that the fuzzer
# sees their coverage.
get_target_property(VORN_WP_SOURCES vorn_word_processor SOURCES)
list(TRANSFORM VORN_WP_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/apps/word-processor/)
add_executable(word_processor_fuzz ${CMAKE_CURRENT_LIST_DIR}/word_processor_fuzz.cc
                                   ${VORN_WP_SOURCES})
get_target_property(VORN_WP_LIBS vorn_word_processor LINK_LIBRARIES)
target_link_libraries(word_processor_fuzz PRIVATE ${VORN_WP_LIBS} PkgConfig::ICU_UC)
target_compile_options(word_processor_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(word_processor_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
