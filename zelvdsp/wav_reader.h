// A small reader for RIFF/WAVE files: integer PCM, IEEE float and the extensible form of both.
// Samples come out one at a time as floats; 8- and 16-bit integers and 32-bit floats are readable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace zelv {

// A sample is read only from a regular file of at most this size (a FIFO, a device, a directory
// is refused). A gigabyte holds more than an hour of stereo float audio at 48 kHz, and the
// library keeps only the first minute of one channel.
inline constexpr uint64_t kMaxWavFileBytes = uint64_t{1} << 30;

struct WavError {
    enum class Kind : uint8_t { IoError, FormatError, TooWide, Unsupported };

    Kind kind;
    // IoError: the operating system's message (or "Failed to read enough bytes." for a file that
    // ends inside a header field or a sample); FormatError: what is wrong with the file.
    std::string message;
    int os_error = 0;  // errno of an IoError, 0 for a short file

    static WavError io(int err);
    static WavError short_read() { return {Kind::IoError, "Failed to read enough bytes.", 0}; }
    static WavError format(std::string msg) { return {Kind::FormatError, std::move(msg), 0}; }

    // IoError("...") / FormatError("...") / TooWide / Unsupported
    std::string diagnostic() const;
    bool operator==(const WavError&) const = default;
};

struct WavSpec {
    enum class SampleFormat : uint8_t { Int, Float };
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint16_t bits_per_sample = 0;  // the container size of one sample
    uint16_t valid_bits = 0;       // bits that carry the value (the extensible form may say less)
    SampleFormat format = SampleFormat::Int;
};

class WavReader {
public:
    WavReader(WavReader&& o) noexcept;
    WavReader& operator=(WavReader&&) = delete;
    ~WavReader();

    // Opens the file (a regular one of at most kMaxWavFileBytes) and reads the header up to the
    // start of the data chunk.
    static std::expected<WavReader, WavError> open(const std::string& path);

    const WavSpec& spec() const { return spec_; }
    // Samples (of all channels, interleaved) in the data chunk.
    uint64_t sample_count() const { return samples_; }
    uint64_t samples_left() const { return samples_ - read_; }

    // The next sample as a float: 32-bit floats as they are, 16-bit integers times 2^-15, 8-bit
    // (unsigned, centred at 128) times 2^-7. Wider integers give TooWide, integers whose valid
    // bits do not fill their bytes Unsupported.
    std::expected<float, WavError> read_sample();
    // Reads past the next sample without converting it.
    std::expected<void, WavError> skip_sample();

private:
    explicit WavReader(int fd) : fd_(fd) {}
    std::expected<void, WavError> read_header();
    std::expected<void, WavError> read_fmt(uint32_t len);
    std::expected<void, WavError> read_exact(uint8_t* dst, size_t n);
    std::expected<void, WavError> skip(uint64_t n);
    std::expected<uint16_t, WavError> read_u16();
    std::expected<uint32_t, WavError> read_u32();

    int fd_ = -1;
    uint64_t file_size_ = 0;
    uint64_t offset_ = 0;  // file position of buf_[pos_]
    uint8_t buf_[8192];
    size_t pos_ = 0;
    size_t end_ = 0;
    WavSpec spec_;
    uint64_t samples_ = 0;
    uint64_t read_ = 0;
};

}  // namespace zelv
