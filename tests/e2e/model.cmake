# A scripted stand-in for a model provider, and vorn-agent deciding through it.
add_executable(vorn-fake-provider ${CMAKE_CURRENT_LIST_DIR}/fake_provider.cc)
target_link_libraries(vorn-fake-provider PRIVATE PkgConfig::HTTPLIB nlohmann_json::nlohmann_json
                                                 Threads::Threads)
add_test(NAME e2e_model
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/model_test.sh $<TARGET_FILE:vorn-broker>
                 $<TARGET_FILE:vorn-room> $<TARGET_FILE:vorn-agent>
                 $<TARGET_FILE:vorn-fake-provider>)
set_tests_properties(e2e_model PROPERTIES LABELS e2e TIMEOUT 240)
