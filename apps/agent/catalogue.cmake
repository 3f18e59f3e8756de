# The application adapter table and the catalogue survey.
add_library(vorn_agent_catalogue
  src/adapters.cc
  src/catalogue.cc
)
target_link_libraries(vorn_agent_catalogue
  PUBLIC vorn_common vorn_actions vorn_ui_permissions vorn_word_processor vorn_photos vorn_agent_planning
         vorn_wire)

vorn_test(NAME agent_catalogue_test
  SOURCES src/adapters_test.cc src/catalogue_test.cc
  DEPS vorn_agent_catalogue)
