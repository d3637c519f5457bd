/*
 * Writes WAV files byte by byte into a temporary directory and loads them through SampleLibrary.
 * The helpers nest: Fmt::bytes or pcm16 makes a payload, chunk puts a header in front of it, riff
 * wraps the chunks, and the fixture's write stores the result and returns the path, which is also
 * the name the library remembers. Valid files are compared with the expected floats, sample rate
 * first, and broken ones with the reader's error text.
 */
#include "zelvdsp/sample_lib.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/watchdog.h"

namespace {

using Bytes = std::vector<uint8_t>;

// WAV numbers are little-endian, so the low byte goes first: 0x1234 becomes 34 12. Shifting makes
// the result independent of the machine's own byte order.
void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v));
    put16(b, static_cast<uint16_t>(v >> 16));
}
// Reads exactly four characters, so a shorter tag carries its own padding, as in "fmt " with the
// space.
void put_tag(Bytes& b, const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
}

// The size field counts the payload without the pad byte that brings an odd payload to an even
// length: 9 bytes take 8 + 9 + 1 = 18 in the file, with 9 in the header. Turning pad off leaves
// the odd length bare.
Bytes chunk(const char* id, const Bytes& payload, bool pad = true) {
    Bytes b;
    put_tag(b, id);
    put32(b, static_cast<uint32_t>(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    if (pad && payload.size() % 2) b.push_back(0);
    return b;
}

// The defaults describe 16-bit mono PCM at 44100 Hz, and a test names only what differs.
// Designated initialisers must follow the declaration order, so moving a field can break the tests
// that use them.
struct Fmt {
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    int block_align = -1;  // -1: consistent with channels and bits
    Bytes extra = {};      // after the basic 16 bytes

    Bytes bytes() const {
        Bytes b;
        // Bits are rounded up to whole bytes per sample: 16-bit stereo gives 2 * 2 = 4, and 12
        // bits in mono give 2.
        const uint16_t align =
            block_align >= 0 ? static_cast<uint16_t>(block_align) : channels * ((bits + 7) / 8);
        put16(b, tag);
        put16(b, channels);
        put32(b, rate);
        // Bytes per second follow from the alignment even when that was forced to a wrong value,
        // so the two fields still agree with each other.
        put32(b, rate * align);
        put16(b, align);
        put16(b, bits);
        b.insert(b.end(), extra.begin(), extra.end());
        return b;
    }
};

// Makes the 24 bytes that follow the basic 16. The default cb of 22 is what comes after the cb
// field itself: 2 for the valid bits, 4 for the next field and 16 for the GUID, which starts with
// sub and ends with guid_last.
Bytes extensible_extra(uint16_t valid_bits, uint16_t sub, uint16_t cb = 22,
                       uint8_t guid_last = 0x71) {
    Bytes e;
    put16(e, cb);
    put16(e, valid_bits);
    put32(e, 0x4);
    put16(e, sub);
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, guid_last};
    e.insert(e.end(), tail, tail + 14);
    return e;
}

Bytes riff(const std::vector<Bytes>& chunks, const char* form = "WAVE") {
    Bytes body;
    put_tag(body, form);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    put_tag(b, "RIFF");
    // The RIFF size covers the form tag and the chunks, but not the 8 bytes of the tag and size in
    // front.
    put32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes pcm16(const std::vector<int16_t>& samples) {
    Bytes b;
    // The cast keeps the two's complement bits, so -32768 is written as 00 80.
    for (int16_t s : samples) put16(b, static_cast<uint16_t>(s));
    return b;
}

// Each test gets its own directory and a new library, so no sample loaded by one test can answer
// for another.
class SampleLibraryTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = dir_ + "/" + name;
        // Truncating lets a test replace a file under the same name. The stream closes when the
        // function returns, so the whole content is on disk before a load.
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string load_error(const std::string& path) {
        auto r = lib_.load(path);
        // A file that loads against expectation shows up as a plain text mismatch instead of an
        // access to a missing error.
        if (r) return "loaded";
        return r.error().diagnostic();
    }
    const std::vector<float>& data(const std::string& path) {
        auto r = lib_.load(path);
        // The message after << is evaluated only on failure, so error() is not called on a loaded
        // result. ASSERT_TRUE cannot be used here, because it returns without a value.
        EXPECT_TRUE(r) << r.error().diagnostic();
        // Gives the returned reference something that outlives the call when loading failed.
        static const std::vector<float> none;
        if (!r) return none;
        return *r->get().audio_value()->data;
    }

    void SetUp() override {
        // The process id and the test name keep test processes that run at the same time out of
        // each other's files.
        dir_ = ::testing::TempDir() + "zv_samples_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string dir_;
    zelv::SampleLibrary lib_;
};

TEST_F(SampleLibraryTest, StereoSixteenBitKeepsTheLeftChannelWithTheRate) {
    std::vector<int16_t> frames;
    for (int i = 0; i < 88200; ++i) {
        // The left channel is a ramp from -15000 to 14999 that starts again every 30000 frames.
        // The right one is constant, so a mixed or swapped channel would change the values below.
        frames.push_back(static_cast<int16_t>(i % 30000 - 15000));
        frames.push_back(12345);
    }
    const auto path = write(
        "st.wav", riff({chunk("fmt ", Fmt{.channels = 2}.bytes()), chunk("data", pcm16(frames))}));
    const auto& d = data(path);
    ASSERT_EQ(d.size(), 1u + 88200u);
    EXPECT_EQ(d[0], 44100.0f);
    EXPECT_EQ(d[1], -15000.0f / 32768.0f);
    EXPECT_EQ(d[2], -14999.0f / 32768.0f);
    // Element k holds frame k - 1 because the rate comes first. 88199 % 30000 is 28199, so the
    // last value is 13199 / 32768.
    EXPECT_EQ(d[88200], static_cast<float>(88199 % 30000 - 15000) / 32768.0f);
    const auto* a = lib_.load(path)->get().audio_value();
    EXPECT_EQ(a->name, path);
}

TEST_F(SampleLibraryTest, FullScaleValues) {
    // 8-bit samples are unsigned around 128 and scale as (v - 128) / 128: 0 gives -1, 255 gives
    // 127/128 and 64 gives -0.5.
    Bytes u8 = {0, 128, 255, 64};
    const auto p8 =
        write("u8.wav", riff({chunk("fmt ", Fmt{.bits = 8}.bytes()), chunk("data", u8)}));
    EXPECT_EQ(data(p8), (std::vector<float>{44100.0f, -1.0f, 0.0f, 127.0f / 128.0f, -0.5f}));

    const auto p16 = write(
        "s16.wav", riff({chunk("fmt ", Fmt{}.bytes()), chunk("data", pcm16({-32768, 32767, 0}))}));
    // Dividing by 32768 maps the lowest value to exactly -1 and leaves the highest just below 1.
    EXPECT_EQ(data(p16), (std::vector<float>{44100.0f, -1.0f, 32767.0f / 32768.0f, 0.0f}));

    Bytes f32;
    // Float samples pass through unscaled, and -2.0 shows that they are not clamped either.
    for (float v : {0.25f, -2.0f}) put32(f32, std::bit_cast<uint32_t>(v));
    const auto pf =
        write("f32.wav", riff({chunk("fmt ", Fmt{.tag = 3, .rate = 96000, .bits = 32}.bytes()),
                               chunk("data", f32)}));
    EXPECT_EQ(data(pf), (std::vector<float>{96000.0f, 0.25f, -2.0f}));

    // In the extensible form the sub-format selects the decoding: 1 reads integers, so 16384
    // becomes 0.5, and the next file uses 3 for floats.
    const auto pe =
        write("ext.wav",
              riff({chunk("fmt ", Fmt{.tag = 0xFFFE, .extra = extensible_extra(16, 1)}.bytes()),
                    chunk("data", pcm16({16384}))}));
    EXPECT_EQ(data(pe), (std::vector<float>{44100.0f, 0.5f}));
    Bytes ef;
    put32(ef, std::bit_cast<uint32_t>(0.125f));
    const auto pef =
        write("extf.wav",
              riff({chunk("fmt ",
                          Fmt{.tag = 0xFFFE, .bits = 32, .extra = extensible_extra(32, 3)}.bytes()),
                    chunk("data", ef)}));
    EXPECT_EQ(data(pef), (std::vector<float>{44100.0f, 0.125f}));
}

TEST_F(SampleLibraryTest, LoadsAtMostSixtySeconds) {
    // 90 seconds at one byte per frame. The library keeps 60 * 48000 = 2880000 of them, plus the
    // rate.
    const Bytes silence(90u * 48000u, 128);
    const auto path =
        write("long.wav",
              riff({chunk("fmt ", Fmt{.rate = 48000, .bits = 8}.bytes()), chunk("data", silence)}));
    EXPECT_EQ(data(path).size(), 1u + 60u * 48000u);
}

TEST_F(SampleLibraryTest, EmptyDataChunkGivesOnlyTheRate) {
    const auto path =
        write("empty.wav", riff({chunk("fmt ", Fmt{.rate = 22050}.bytes()), chunk("data", {})}));
    EXPECT_EQ(data(path), (std::vector<float>{22050.0f}));
}

TEST_F(SampleLibraryTest, OtherChunksAreSkipped) {
    // The 9-byte payload makes the reader step over a pad byte as well; otherwise it would look
    // for the next chunk one byte early. Unknown chunks stand both before fmt and between fmt and
    // data.
    const auto path =
        write("list.wav", riff({chunk("LIST", Bytes(9, 'x')), chunk("fmt ", Fmt{}.bytes()),
                                chunk("fact", Bytes(4, 0)), chunk("data", pcm16({8192}))}));
    EXPECT_EQ(data(path), (std::vector<float>{44100.0f, 0.25f}));
}

TEST_F(SampleLibraryTest, SecondLoadOfANameDoesNotReadTheFileAgain) {
    const auto path =
        write("a.wav", riff({chunk("fmt ", Fmt{}.bytes()), chunk("data", pcm16({100}))}));
    const zelv::SampleData first = lib_.load(path)->get().audio_value()->data;
    // The new content has another length and other values, so reading the file again would be
    // noticed.
    write("a.wav", riff({chunk("fmt ", Fmt{}.bytes()), chunk("data", pcm16({200, 300}))}));
    EXPECT_EQ(lib_.load(path)->get().audio_value()->data, first);
    std::filesystem::remove(path);
    EXPECT_EQ(lib_.load(path)->get().audio_value()->data, first);

    // A second name for the same file is another entry.
    const auto other = dir_ + "/./a.wav";
    // The file was removed above and has to exist again for the second name, which gives the rate
    // and two samples.
    write("a.wav", riff({chunk("fmt ", Fmt{}.bytes()), chunk("data", pcm16({200, 300}))}));
    EXPECT_EQ(data(other).size(), 3u);
}

TEST_F(SampleLibraryTest, MissingFileIsAnIoErrorAndNotRemembered) {
    const std::string path = dir_ + "/missing.wav";
    auto r = lib_.load(path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().load_error.kind, zelv::WavError::Kind::IoError);
    EXPECT_EQ(r.error().load_error.os_error, ENOENT);
    EXPECT_EQ(r.error().diagnostic(), "LoadError(IoError(\"No such file or directory\"))");
    // Had the failure been stored under this name, the load after this write would still fail.
    write("missing.wav", riff({chunk("fmt ", Fmt{}.bytes()), chunk("data", pcm16({1}))}));
    EXPECT_TRUE(lib_.load(path));
}

TEST_F(SampleLibraryTest, OnlyARegularFileOfASaneSizeIsRead) {
    // A FIFO would block the loader for good, a device or a huge file fill the memory.
    testkit::Watchdog watchdog(30);
    ASSERT_EQ(::mkfifo((dir_ + "/fifo.wav").c_str(), 0600), 0);
    std::filesystem::create_directory(dir_ + "/dir.wav");
    const int fd = ::open((dir_ + "/huge.wav").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length to one byte over the limit without writing a gigabyte of data.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(zelv::kMaxWavFileBytes) + 1), 0);
    ::close(fd);
    const std::string not_regular = "LoadError(IoError(\"not a regular file\"))";
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {dir_ + "/fifo.wav", not_regular},
        {dir_ + "/dir.wav", not_regular},
        {"/dev/zero", not_regular},
        {dir_ + "/huge.wav", "LoadError(IoError(\"larger than 1073741824 bytes\"))"},
    };
    for (const auto& c : cases) EXPECT_EQ(load_error(c.path), c.error) << c.path;
}

TEST_F(SampleLibraryTest, MalformedFilesGiveTheReadersErrors) {
    const Bytes one = pcm16({1});
    Fmt zero_ch{.channels = 0, .block_align = 0};
    // Mono at 16 bits needs an alignment of 2.
    Fmt bad_align{.block_align = 3};
    // With 0 bits the computed alignment is 0 too, so the fields agree and the check of the bits
    // is the one that answers.
    Fmt zero_bits{.bits = 0};
    Fmt odd_bits{.bits = 12};
    // Two extra bytes make an 18-byte chunk, where 24 bits are refused at once. In the basic
    // 16-byte form the same width is refused as TooWide when a sample is read.
    Fmt pcm_ex{.bits = 24, .extra = {0, 0}};
    Fmt pcm_ex_cb{.extra = {2, 0}};
    Fmt pcm_20{.extra = {0, 0, 0, 0}};
    Fmt f64{.tag = 3, .bits = 64};
    // The four extensible variants that are complete each change one thing: the stated size, the
    // last GUID byte, the sub-format or the valid bits. ext_short stops after its size field, at
    // 18 bytes.
    Fmt ext_cb{.tag = 0xFFFE, .extra = extensible_extra(16, 1, 20)};
    Fmt ext_short{.tag = 0xFFFE, .extra = {22, 0}};
    Fmt ext_guid{.tag = 0xFFFE, .extra = extensible_extra(16, 1, 22, 0x72)};
    Fmt ext_sub{.tag = 0xFFFE, .extra = extensible_extra(16, 2)};
    Fmt ext_valid{.tag = 0xFFFE, .bits = 32, .extra = extensible_extra(24, 1)};
    Fmt adpcm{.tag = 2};
    Bytes short_fmt = Fmt{}.bytes();
    // Two bytes short of the basic 16.
    short_fmt.resize(14);
    // Put together by hand because chunk writes the true size: the header claims 1000 bytes and
    // only 2 follow.
    Bytes big_data;
    put_tag(big_data, "data");
    put32(big_data, 1000);
    put16(big_data, 7);

    // The diagnostic is the reader's part alone; the loop adds the LoadError wrapper.
    struct Case {
        const char* name;
        Bytes file;
        const char* diagnostic;
    };
    const Case cases[] = {
        {"not riff",
         {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'},
         "FormatError(\"no RIFF tag found\")"},
        {"not wave", riff({}, "AVI "), "FormatError(\"no WAVE tag found\")"},
        {"data first", riff({chunk("data", one), chunk("fmt ", Fmt{}.bytes())}),
         "FormatError(\"missing fmt chunk\")"},
        {"short fmt", riff({chunk("fmt ", short_fmt), chunk("data", one)}),
         "FormatError(\"invalid fmt chunk size\")"},
        {"no channels", riff({chunk("fmt ", zero_ch.bytes()), chunk("data", one)}),
         "FormatError(\"file contains zero channels\")"},
        {"align", riff({chunk("fmt ", bad_align.bytes()), chunk("data", one)}),
         "FormatError(\"inconsistent fmt chunk\")"},
        {"zero bits", riff({chunk("fmt ", zero_bits.bytes()), chunk("data", one)}),
         "FormatError(\"bits per sample is 0\")"},
        {"12 bits", riff({chunk("fmt ", odd_bits.bytes()), chunk("data", one)}),
         "FormatError(\"bits per sample is not a multiple of 8\")"},
        {"pcm 20 bytes", riff({chunk("fmt ", pcm_20.bytes()), chunk("data", one)}),
         "FormatError(\"unexpected fmt chunk size\")"},
        {"pcm ex 24", riff({chunk("fmt ", pcm_ex.bytes()), chunk("data", Bytes(3, 0))}),
         "FormatError(\"bits per sample is not 8 or 16\")"},
        {"pcm ex cb", riff({chunk("fmt ", pcm_ex_cb.bytes()), chunk("data", one)}),
         "FormatError(\"unexpected WAVEFORMATEX size\")"},
        {"float 64", riff({chunk("fmt ", f64.bytes()), chunk("data", Bytes(8, 0))}),
         "FormatError(\"bits per sample is not 32\")"},
        {"ext size", riff({chunk("fmt ", ext_short.bytes()), chunk("data", one)}),
         "FormatError(\"unexpected fmt chunk size\")"},
        {"ext cb", riff({chunk("fmt ", ext_cb.bytes()), chunk("data", one)}),
         "FormatError(\"unexpected WAVEFORMATEXTENSIBLE size\")"},
        {"ext guid", riff({chunk("fmt ", ext_guid.bytes()), chunk("data", one)}), "Unsupported"},
        {"ext adpcm", riff({chunk("fmt ", ext_sub.bytes()), chunk("data", one)}), "Unsupported"},
        {"ext 24 in 32", riff({chunk("fmt ", ext_valid.bytes()), chunk("data", Bytes(4, 0))}),
         "Unsupported"},
        {"adpcm", riff({chunk("fmt ", adpcm.bytes()), chunk("data", one)}), "Unsupported"},
        {"24 bit", riff({chunk("fmt ", Fmt{.bits = 24}.bytes()), chunk("data", Bytes(6, 0))}),
         "TooWide"},
        {"32 bit int", riff({chunk("fmt ", Fmt{.bits = 32}.bytes()), chunk("data", Bytes(4, 0))}),
         "TooWide"},
        {"data too long", riff({chunk("fmt ", Fmt{}.bytes()), big_data}),
         "FormatError(\"invalid data chunk length\")"},
        {"half sample", riff({chunk("fmt ", Fmt{}.bytes()), chunk("data", Bytes(3, 0), false)}),
         "FormatError(\"data chunk length is not a multiple of sample size\")"},
        {"no data chunk", riff({chunk("fmt ", Fmt{}.bytes())}),
         "IoError(\"Failed to read enough bytes.\")"},
        {"cut header", {'R', 'I', 'F', 'F', 0, 0}, "IoError(\"Failed to read enough bytes.\")"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new name for each case keeps a file that did load from answering for the ones after
        // it.
        const auto path = write("bad" + std::to_string(n++) + ".wav", c.file);
        EXPECT_EQ(load_error(path), std::string("LoadError(") + c.diagnostic + ")") << c.name;
    }
}

TEST_F(SampleLibraryTest, WideIntegersWithoutDataStillLoad) {
    // The width is only refused when a sample is read.
    const auto path =
        write("w.wav", riff({chunk("fmt ", Fmt{.bits = 24}.bytes()), chunk("data", {})}));
    EXPECT_EQ(data(path), (std::vector<float>{44100.0f}));
}

}  // namespace
