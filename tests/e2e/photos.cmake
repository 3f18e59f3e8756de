# vorn-agent changing a photo library that a vorn-room photos host shares beside a
# word-processor host, through a real vorn-broker.
add_test(NAME e2e_photos
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/photos_test.sh $<TARGET_FILE:vorn-broker>
                 $<TARGET_FILE:vorn-room> $<TARGET_FILE:vorn-agent>)
set_tests_properties(e2e_photos PROPERTIES LABELS e2e TIMEOUT 120)
