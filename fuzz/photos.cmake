# Photos action payloads from the room: decode and apply against a small library.
# The photos sources are compiled in so that the fuzzer sees their coverage.
get_target_property(VORN_PHOTOS_SOURCES vorn_photos SOURCES)
list(TRANSFORM VORN_PHOTOS_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/apps/photos/)
add_executable(photos_fuzz ${CMAKE_CURRENT_LIST_DIR}/photos_fuzz.cc ${VORN_PHOTOS_SOURCES})
get_target_property(VORN_PHOTOS_LIBS vorn_photos LINK_LIBRARIES)
target_link_libraries(photos_fuzz PRIVATE ${VORN_PHOTOS_LIBS})
target_compile_options(photos_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(photos_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
