# Markdown import of arbitrary bytes: parsing, then building the Body from it.
# The folio sources are compiled in so that the fuzzer sees their coverage.
get_target_property(VORN_FOLIO_SOURCES vorn_folio SOURCES)
list(TRANSFORM VORN_FOLIO_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/host/folio/)
add_executable(folio_markdown_fuzz ${CMAKE_CURRENT_LIST_DIR}/folio_markdown_fuzz.cc
                                   ${VORN_FOLIO_SOURCES})
target_link_libraries(folio_markdown_fuzz PRIVATE vorn_common vorn_crdt OpenSSL::Crypto
                      PkgConfig::MD4C PkgConfig::STB)
target_compile_options(folio_markdown_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(folio_markdown_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
