// The editor's scripts, compiled into the program from zelvora/main.qo and zelvora/qolib/.
#pragma once

#include <cstdint>
#include <span>

namespace zelvora::embedded {

std::span<const uint8_t> main_qo();
std::span<const uint8_t> styling_qo();
std::span<const uint8_t> editor_qo();
std::span<const uint8_t> tests_qo();
std::span<const uint8_t> texts_qo();

}  // namespace zelvora::embedded
