// The version the three programs report with --version.
#pragma once

namespace vorn {

inline constexpr char kVersion[] = "0.1.0";

}  // namespace vorn
