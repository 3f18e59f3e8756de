# Execution: run history and presence, the built-in recipes and step sequences.
add_library(vorn_agent_execution
  src/run.cc
  src/recipes.cc
  src/execute.cc
)
target_link_libraries(vorn_agent_execution
  PUBLIC vorn_common vorn_crdt vorn_folio vorn_ui_history vorn_actions vorn_wire
         vorn_word_processor vorn_agent_planning)

vorn_test(NAME agent_execution_test
  SOURCES src/run_test.cc src/recipes_test.cc src/execute_test.cc
  DEPS vorn_agent_execution)
