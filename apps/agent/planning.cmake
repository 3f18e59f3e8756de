# Planning: the discovery tools and their listings, plans and their binding to
# the catalogue, and the keyword planner.
add_library(vorn_agent_planning
  src/catalogue_entry.cc
  src/text_util.cc
  src/plan.cc
  src/listing.cc
  src/tools.cc
  src/keywords.cc
  src/decision.cc
)
target_link_libraries(vorn_agent_planning
  PUBLIC vorn_common vorn_actions nlohmann_json::nlohmann_json
  PRIVATE PkgConfig::UTF8PROC)

vorn_test(NAME agent_planning_test
  SOURCES src/text_util_test.cc src/plan_test.cc src/listing_test.cc src/tools_test.cc src/keywords_test.cc
  DEPS vorn_agent_planning)

# What discovery knows of the room's applications, gathered through the adapter
# table (kept apart so the catalogue can build on the planning library).
add_library(vorn_agent_discovery src/room_apps.cc)
target_link_libraries(vorn_agent_discovery PUBLIC vorn_agent_planning vorn_agent_catalogue)

vorn_test(NAME agent_discovery_test
  SOURCES src/room_apps_test.cc
  DEPS vorn_agent_discovery)
