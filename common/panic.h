// The end of the program on a broken invariant: the fixed message goes to standard error, then
// the process aborts. Outside input must never lead here.
#pragma once

#include <string_view>

namespace zv {

[[noreturn]] void panic(std::string_view message);

}  // namespace zv
