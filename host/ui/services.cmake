add_library(vorn_ui_services ${CMAKE_CURRENT_SOURCE_DIR}/i18n.cc ${CMAKE_CURRENT_SOURCE_DIR}/num.cc)
target_link_libraries(vorn_ui_services PUBLIC vorn_common PRIVATE PkgConfig::UTF8PROC fmt::fmt)
vorn_test(NAME ui_services_test
          SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/i18n_test.cc ${CMAKE_CURRENT_SOURCE_DIR}/num_test.cc
          DEPS vorn_ui_services)
