// WAV writing, little-endian throughout.
#include "zelvdsp/wav_writer.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <memory>

namespace zelv {

namespace {

void put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

}  // namespace

std::string wav_bytes(uint32_t sample_rate, std::span<const float> left,
                      std::span<const float> right) {
    const uint32_t frames = static_cast<uint32_t>(std::min(left.size(), right.size()));
    const uint32_t data_size = frames * 2 * 4;
    std::string out;
    out.reserve(58 + data_size);
    out += "RIFF";
    put32(out, 4 + (8 + 18) + (8 + 4) + (8 + data_size));
    out += "WAVE";
    out += "fmt ";
    put32(out, 18);
    put16(out, 3);  // IEEE float
    put16(out, 2);
    put32(out, sample_rate);
    put32(out, sample_rate * 2 * 4);
    put16(out, 2 * 4);
    put16(out, 32);
    put16(out, 0);  // no extension
    out += "fact";
    put32(out, 4);
    put32(out, frames);
    out += "data";
    put32(out, data_size);
    for (uint32_t i = 0; i < frames; ++i) {
        put32(out, std::bit_cast<uint32_t>(left[i]));
        put32(out, std::bit_cast<uint32_t>(right[i]));
    }
    return out;
}

std::expected<void, std::string> write_wav(const std::string& path, uint32_t sample_rate,
                                           std::span<const float> left,
                                           std::span<const float> right) {
    const std::string bytes = wav_bytes(sample_rate, left, right);
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!f) return std::unexpected("cannot open " + path + " for writing");
    if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
        return std::unexpected("cannot write " + path);
    if (std::fclose(f.release()) != 0) return std::unexpected("cannot write " + path);
    return {};
}

}  // namespace zelv
