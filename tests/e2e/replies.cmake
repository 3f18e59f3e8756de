# The agent's replies left in a document are never taken for instructions.
add_test(NAME e2e_replies
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/replies_test.sh $<TARGET_FILE:vorn-broker>
                 $<TARGET_FILE:vorn-room> $<TARGET_FILE:vorn-agent>)
set_tests_properties(e2e_replies PROPERTIES LABELS e2e TIMEOUT 120)
