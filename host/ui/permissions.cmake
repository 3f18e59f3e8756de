add_library(vorn_ui_permissions ${CMAKE_CURRENT_SOURCE_DIR}/permissions.cc)
target_link_libraries(vorn_ui_permissions PUBLIC vorn_common)
vorn_test(NAME ui_permissions_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/permissions_test.cc
          DEPS vorn_ui_permissions)
