# Planning: the discovery tools and their listings, plans and their binding to
# the catalogue, and the keyword planner.
add_library(vorn_agent_planning
  src/catalogue_entry.cc
  src/text_util.cc
  src/plan.cc
  src/listing.cc
  src/tools.cc
  src/keywords.cc
)
target_link_libraries(vorn_agent_planning
  PUBLIC vorn_common vorn_actions nlohmann_json::nlohmann_json
  PRIVATE PkgConfig::UTF8PROC)

vorn_test(NAME agent_planning_test
  SOURCES src/text_util_test.cc src/plan_test.cc src/listing_test.cc src/tools_test.cc src/keywords_test.cc
  DEPS vorn_agent_planning)
