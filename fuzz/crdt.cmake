# libFuzzer targets of the CRDT store (clang; vorn_crdt itself is instrumented in this build).
foreach(name crdt_load_fuzz crdt_apply_fuzz crdt_ops_fuzz)
  add_executable(${name} ${name}.cc)
  target_link_libraries(${name} PRIVATE vorn_crdt ${VORN_ZSTD})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
endforeach()
