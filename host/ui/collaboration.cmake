add_library(vorn_ui_collaboration ${CMAKE_CURRENT_SOURCE_DIR} / collaboration.cc)
    target_link_libraries(vorn_ui_collaboration PUBLIC vorn_wire vorn_common)
        vorn_test(NAME ui_collaboration_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR} /
                  collaboration_test.cc DEPS vorn_ui_collaboration)
