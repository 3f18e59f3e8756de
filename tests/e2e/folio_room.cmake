# vorn-room hosting word-processor documents through a real vorn-broker.
add_test(NAME e2e_folio_room
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/folio_room_test.sh $<TARGET_FILE:vorn-broker>
                 $<TARGET_FILE:vorn-room>)
set_tests_properties(e2e_folio_room PROPERTIES LABELS e2e TIMEOUT 120)
