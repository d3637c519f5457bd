// 32-bit float stereo WAV files of rendered audio (the renderer and the test host write them).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace zelv {

std::expected<void, std::string> write_wav(const std::string& path, uint32_t sample_rate,
                                           std::span<const float> left,
                                           std::span<const float> right);

// The file's bytes: RIFF/WAVE with a "fmt " chunk of format 3 (IEEE float), a "fact" chunk and
// the interleaved samples in "data".
std::string wav_bytes(uint32_t sample_rate, std::span<const float> left,
                      std::span<const float> right);

}  // namespace zelv
