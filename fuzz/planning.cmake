# The planners' inputs: instructions, tool-call inputs and plan answers. The
# planning sources are compiled in here so that the fuzzer sees their coverage.
get_target_property(VORN_PLANNING_SOURCES vorn_agent_planning SOURCES)
list(TRANSFORM VORN_PLANNING_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/apps/agent/)
add_executable(planning_fuzz planning_fuzz.cc ${VORN_PLANNING_SOURCES})
get_target_property(VORN_PLANNING_LIBS vorn_agent_planning LINK_LIBRARIES)
target_link_libraries(planning_fuzz PRIVATE ${VORN_PLANNING_LIBS})
target_compile_options(planning_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(planning_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
