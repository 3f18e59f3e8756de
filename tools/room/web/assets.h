// The room page's files (assets/: the HTML, its script and its style sheet), built
// into the program from the tree, so nothing is read or fetched at run time.
#pragma once

#include <string_view>

namespace vorn_room::web {

struct Asset {
  std::string_view path;  // "/index.html", "/page.js", "/page.css"
  std::string_view content_type;
  std::string_view bytes;
};

// The asset served at `path`, or null.
const Asset* find_asset(std::string_view path);

}  // namespace vorn_room::web
