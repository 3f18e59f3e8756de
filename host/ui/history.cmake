# Run history and text splicing services of vorn_ui.
add_library(vorn_ui_history history_source.cc doc.cc)
target_link_libraries(vorn_ui_history PUBLIC vorn_common vorn_crdt PRIVATE vorn_folio)

vorn_test(NAME ui_history_test SOURCES history_source_test.cc doc_test.cc
          DEPS vorn_ui_history vorn_folio)
