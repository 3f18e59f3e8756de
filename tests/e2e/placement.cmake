# What an instruction inserts lands where the instruction was, and touches nothing else.
add_test(NAME e2e_placement
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/placement_test.sh $<TARGET_FILE:vorn-broker>
                 $<TARGET_FILE:vorn-room> $<TARGET_FILE:vorn-agent>)
set_tests_properties(e2e_placement PROPERTIES LABELS e2e TIMEOUT 120)
