# Response bodies of a model provider, read by the model conversation's turn parser.
add_executable(model_turn_fuzz model_turn_fuzz.cc
               ${PROJECT_SOURCE_DIR}/apps/agent/src/model/turn.cc)
target_link_libraries(model_turn_fuzz PRIVATE vorn_agent_planning)
target_compile_options(model_turn_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(model_turn_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
