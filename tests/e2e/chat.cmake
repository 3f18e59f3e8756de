# vorn-agent acting on a chat that vorn-room hosts beside a word-processor document.
add_test(NAME e2e_chat
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/chat_test.sh $<TARGET_FILE:vorn-broker>
                 $<TARGET_FILE:vorn-room> $<TARGET_FILE:vorn-agent>)
set_tests_properties(e2e_chat PROPERTIES LABELS e2e TIMEOUT 120)
