// WAV writing, little-endian throughout.
#include "zelvdsp/wav_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace zelv {

namespace {

// 12 bytes up to "WAVE", 26 for "fmt ", 12 for "fact" and 8 for the head of "data" make 58.
// header() must write exactly this many, as the put helpers check no bounds.
constexpr size_t kHeaderLen = 58;
// The RIFF size field counts the file after its first 8 bytes.
constexpr uint64_t kMaxFrames = (uint64_t{0xFFFFFFFF} - (kHeaderLen - 8)) / 8;
// Frames converted per write.
constexpr size_t kChunkFrames = 4096;

// The put helpers advance the caller's cursor, so the order of the calls is the file layout.
void put16(char*& p, uint16_t v) {
    *p++ = static_cast<char>(v & 0xFF);
    *p++ = static_cast<char>(v >> 8);
}
void put32(char*& p, uint32_t v) {
    for (int k = 0; k < 4; ++k) *p++ = static_cast<char>((v >> (8 * k)) & 0xFF);
}
void put_tag(char*& p, const char (&tag)[5]) {
    std::memcpy(p, tag, 4);
    p += 4;
}

std::array<char, kHeaderLen> header(uint32_t sample_rate, uint32_t frames) {
    // Does not wrap as long as `frames` came through frame_count(): 536870905 * 8 + 50 still fits
    // 32 bits.
    const uint32_t data_size = frames * 2 * 4;
    std::array<char, kHeaderLen> h{};
    char* p = h.data();
    put_tag(p, "RIFF");
    // Two frames give 4 + 26 + 12 + 8 + 16 = 66, for a file of 74 bytes.
    put32(p, 4 + (8 + 18) + (8 + 4) + (8 + data_size));
    put_tag(p, "WAVE");
    put_tag(p, "fmt ");
    put32(p, 18);
    put16(p, 3);  // IEEE float
    put16(p, 2);
    put32(p, sample_rate);
    put32(p, sample_rate * 2 * 4);
    put16(p, 2 * 4);
    put16(p, 32);
    put16(p, 0);  // no extension
    put_tag(p, "fact");
    put32(p, 4);
    put32(p, frames);
    put_tag(p, "data");
    put32(p, data_size);
    return h;
}

uint32_t little_endian(float v) {
    const uint32_t u = std::bit_cast<uint32_t>(v);
    if constexpr (std::endian::native == std::endian::big) return std::byteswap(u);
    return u;
}

// The frames' samples interleaved as little-endian words into `out` (two per frame).
void interleave(std::span<const float> left, std::span<const float> right, uint32_t* out) {
    for (size_t i = 0, n = std::min(left.size(), right.size()); i < n; ++i) {
        out[2 * i] = little_endian(left[i]);
        out[2 * i + 1] = little_endian(right[i]);
    }
}

// The shorter channel sets the length; the cap makes the narrowing cast lossless.
uint32_t frame_count(std::span<const float> left, std::span<const float> right) {
    return static_cast<uint32_t>(
        std::min<uint64_t>(std::min(left.size(), right.size()), kMaxFrames));
}

}  // namespace

// Builds the whole file in memory. Where write_wav() refuses audio beyond kMaxFrames, this cuts it
// off there.
std::string wav_bytes(uint32_t sample_rate, std::span<const float> left,
                      std::span<const float> right) {
    const uint32_t frames = frame_count(left, right);
    const auto h = header(sample_rate, frames);
    std::vector<uint32_t> words(size_t{frames} * 2);
    interleave(left.first(frames), right.first(frames), words.data());
    std::string out(h.begin(), h.end());
    out.append(reinterpret_cast<const char*>(words.data()), words.size() * 4);
    return out;
}

std::expected<void, std::string> write_wav(const std::string& path, uint32_t sample_rate,
                                           std::span<const float> left,
                                           std::span<const float> right) {
    // Checked before the open, because "wb" already empties an existing file.
    if (std::min(left.size(), right.size()) > kMaxFrames) {
        return std::unexpected("too long for a WAV file: " + path);
    }
    const uint32_t frames = frame_count(left, right);
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!f) return std::unexpected("cannot open " + path + " for writing");
    const auto h = header(sample_rate, frames);
    bool ok = std::fwrite(h.data(), 1, h.size(), f.get()) == h.size();
    // Sized for the largest chunk. With no frames the loop is skipped and the file is the header
    // alone.
    std::vector<uint32_t> words(std::min<size_t>(frames, kChunkFrames) * 2);
    for (size_t at = 0; ok && at < frames; at += kChunkFrames) {
        // The last chunk may be shorter: 8195 frames go out as 4096, 4096 and 3.
        const size_t n = std::min<size_t>(kChunkFrames, frames - at);
        interleave(left.subspan(at, n), right.subspan(at, n), words.data());
        ok = std::fwrite(words.data(), 4, 2 * n, f.get()) == 2 * n;
    }
    if (!ok) return std::unexpected("cannot write " + path);
    // Buffered bytes may be written only at the close, so its result counts too. release() keeps
    // the deleter from closing the file a second time.
    if (std::fclose(f.release()) != 0) return std::unexpected("cannot write " + path);
    return {};
}

}  // namespace zelv
