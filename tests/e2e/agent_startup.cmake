add_test(NAME e2e_agent_startup
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/agent_startup_test.sh $<TARGET_FILE:vorn-agent>)
set_tests_properties(e2e_agent_startup PROPERTIES LABELS e2e TIMEOUT 120)
