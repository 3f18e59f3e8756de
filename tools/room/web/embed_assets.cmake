# Writes OUT, a C++ source that defines find_asset() over the files in FILES
# (a ;-list), each served at "/" + its file name. Run with cmake -P at build time.
set(table "")
set(data "")
set(n 0)
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  get_filename_component(ext "${file}" LAST_EXT)
  if(ext STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(ext STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(ext STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  else()
    message(FATAL_ERROR "embed_assets: no media type for ${file}")
  endif()
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND data "const char kAsset${n}[] = {${bytes} 0};\n")
  string(APPEND table "    {\"/${name}\", \"${type}\", std::string_view(kAsset${n}, ${size})},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from tools/room/web/assets/ by embed_assets.cmake; do not edit.
#include \"tools/room/web/assets.h\"

namespace vorn_room::web {
namespace {
${data}
const Asset kAssets[] = {
${table}};
}  // namespace

const Asset* find_asset(std::string_view path) {
  for (const Asset& a : kAssets) {
    if (a.path == path) return &a;
  }
  return nullptr;
}

}  // namespace vorn_room::web
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
