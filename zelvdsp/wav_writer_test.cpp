/*
 * Checks the WAV writer at the byte level: header fields are decoded at fixed offsets and samples
 * compared bit for bit. The in-memory form is checked against literal values first, then serves as
 * the reference for what write_wav() puts on disk. Files go into temporary directories, and one
 * case forces an open failure to see the error text.
 */
#include "zelvdsp/wav_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testkit/temp_dir.h"

namespace zelv {
namespace {

// Goes through uint8_t because a plain char may be signed, and a byte such as 0xFF would then
// spread its sign over the higher bits.
uint32_t u32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= uint32_t{static_cast<uint8_t>(b[at + k])} << (8 * k);
    return v;
}
uint16_t u16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1])
                                                                   << 8);
}

TEST(Wav, WritesInterleavedFloatStereo) {
    const float left[] = {0.5f, -1.0f};
    const float right[] = {0.25f, 1.0f};
    const std::string b = wav_bytes(44100, left, right);
    // Two frames of two 4-byte samples follow the 58-byte header.
    ASSERT_EQ(b.size(), 58u + 16u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(b, 4), b.size() - 8);
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(b, 16), 18u);
    EXPECT_EQ(u16(b, 20), 3);  // IEEE float
    EXPECT_EQ(u16(b, 22), 2);
    EXPECT_EQ(u32(b, 24), 44100u);
    EXPECT_EQ(u32(b, 28), 44100u * 8);
    EXPECT_EQ(u16(b, 32), 8);
    EXPECT_EQ(u16(b, 34), 32);
    // The "fmt " body starts at 20 and has 18 bytes, so the next chunk begins at 38.
    EXPECT_EQ(b.substr(38, 4), "fact");
    EXPECT_EQ(u32(b, 46), 2u);
    EXPECT_EQ(b.substr(50, 4), "data");
    EXPECT_EQ(u32(b, 54), 16u);
    float samples[4];
    std::memcpy(samples, b.data() + 58, sizeof samples);
    EXPECT_EQ(samples[0], 0.5f);
    EXPECT_EQ(samples[1], 0.25f);
    EXPECT_EQ(samples[2], -1.0f);
    EXPECT_EQ(samples[3], 1.0f);
}

TEST(Wav, WritesTheFileOrSaysWhyNot) {
    const testkit::TempDir temp("zelvora-wav");
    const auto path = temp.dir() / "out.wav";
    const float s[] = {0.1f};
    ASSERT_TRUE(write_wav(path.string(), 48000, s, s).has_value());
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, wav_bytes(48000, s, s));
    // The parent directory does not exist, so the open fails; the message has to name the path.
    auto r = write_wav("/nonexistent/dir/out.wav", 48000, s, s);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("/nonexistent/dir/out.wav"), std::string::npos);
}

// Longer than one chunk of the streamed writing and not a whole number of chunks: every frame
// lands in its place, the same bytes as the file built whole.
TEST(Wav, ALongFileHasEveryFrameInPlace) {
    const testkit::TempDir temp("zelvora-wav");
    const auto path = temp.dir() / "long.wav";
    // 8195 frames: two full chunks and a rest of 3.
    std::vector<float> left(2 * 4096 + 3);
    // Five samples longer than the left channel; the surplus must not reach the file.
    std::vector<float> right(left.size() + 5);
    for (size_t i = 0; i < right.size(); ++i) {
        if (i < left.size()) left[i] = static_cast<float>(i);
        // Negative and offset by a half, so swapped channels or a shifted frame cannot go
        // unnoticed.
        right[i] = -static_cast<float>(i) - 0.5f;
    }
    ASSERT_TRUE(write_wav(path.string(), 44100, left, right).has_value());
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 58 + left.size() * 8);
    EXPECT_EQ(u32(bytes, 46), left.size());
    for (size_t i = 0; i < left.size(); ++i) {
        // Frame i starts at 58 + 8 * i, the left word first and the right one 4 bytes later.
        ASSERT_EQ(u32(bytes, 58 + 8 * i), std::bit_cast<uint32_t>(left[i])) << i;
        ASSERT_EQ(u32(bytes, 62 + 8 * i), std::bit_cast<uint32_t>(right[i])) << i;
    }
    EXPECT_EQ(bytes, wav_bytes(44100, left, right));
}

}  // namespace
}  // namespace zelv
