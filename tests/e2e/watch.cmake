# vorn-agent watching a document hosted by vorn-room through a real vorn-broker.
add_test(NAME e2e_watch
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/watch_test.sh $<TARGET_FILE:vorn-broker>
                 $<TARGET_FILE:vorn-room> $<TARGET_FILE:vorn-agent>)
set_tests_properties(e2e_watch PROPERTIES LABELS e2e TIMEOUT 120)
