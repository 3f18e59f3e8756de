# Many agents leaving a busy room at once: nothing any of them sent is lost.
add_test(NAME e2e_departures
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/departures_test.sh $<TARGET_FILE:vorn-broker>
                 $<TARGET_FILE:vorn-room> $<TARGET_FILE:vorn-agent>)
set_tests_properties(e2e_departures PROPERTIES LABELS e2e TIMEOUT 180)
