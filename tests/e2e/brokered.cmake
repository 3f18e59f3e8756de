# Brokered operations: vorn-agent invokes actions that vorn-room provide publishes
# through a real vorn-broker, and writes their outcomes into a vorn-room host's document.
add_test(NAME e2e_brokered
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/brokered_test.sh $<TARGET_FILE:vorn-broker>
                 $<TARGET_FILE:vorn-room> $<TARGET_FILE:vorn-agent>)
set_tests_properties(e2e_brokered PROPERTIES LABELS e2e TIMEOUT 180)
