// RIFF/WAVE header checks and sample decoding.
#include "zelvdsp/wav_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "common/safe_file.h"

namespace zelv {

namespace {

// Puts the text in double quotes and escapes only quotes and backslashes, so a"b becomes "a\"b".
// Other characters, line breaks included, pass through unchanged.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
// Says that the real format code is in the sub-format GUID further on in the fmt chunk.
constexpr uint16_t kFormatExtensible = 0xFFFE;

// The tail shared by the sub-format GUIDs of the extensible form; the first two bytes carry the
// format code.
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

// Keeps the error number next to its text, so callers can test the number without parsing the
// message.
WavError WavError::io(int err) {
    return {Kind::IoError, std::error_code(err, std::generic_category()).message(), err};
}

std::string WavError::diagnostic() const {
    switch (kind) {
        case Kind::IoError: return "IoError(" + quoted(message) + ")";
        case Kind::FormatError: return "FormatError(" + quoted(message) + ")";
        case Kind::TooWide: return "TooWide";
        case Kind::Unsupported: return "Unsupported";
    }
    return "Unsupported";
}

// Takes over the descriptor and leaves -1 behind, so the destructor of the moved-from reader
// closes nothing. The buffer must be copied along, because pos_ and end_ index into it and the
// file position already lies behind the buffered bytes.
WavReader::WavReader(WavReader&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      file_size_(o.file_size_),
      offset_(o.offset_),
      pos_(o.pos_),
      end_(o.end_),
      spec_(o.spec_),
      samples_(o.samples_),
      read_(o.read_) {
    std::memcpy(buf_, o.buf_, sizeof(buf_));
}

WavReader::~WavReader() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<WavReader, WavError> WavReader::open(const std::string& path) {
    auto opened = zv::open_regular_file(path, kMaxWavFileBytes);
    if (!opened) {
        const zv::ReadFileError& e = opened.error();
        return std::unexpected(
            WavError{WavError::Kind::IoError, e.message(kMaxWavFileBytes), e.os_error});
    }
    // From here on the reader owns the descriptor, so each early return below closes it through
    // the destructor.
    WavReader r(*opened);
    struct stat st{};
    if (::fstat(r.fd_, &st) != 0) return std::unexpected(WavError::io(errno));
    // Must be set before read_header, which checks chunk lengths against it, both directly and
    // through skip.
    r.file_size_ = static_cast<uint64_t>(st.st_size);
    if (auto h = r.read_header(); !h) return std::unexpected(h.error());
    return r;
}

// Copies exactly n bytes, refilling the buffer as often as needed. offset_ is the file position of
// the first buffered byte, so offset_ + pos_ is the reader's logical position. After an error dst
// may be partly filled.
std::expected<void, WavError> WavReader::read_exact(uint8_t* dst, size_t n) {
    while (n > 0) {
        if (pos_ == end_) {
            // The used-up buffer is added to offset_ before end_ is cleared; in the other order
            // the logical position would fall behind the file.
            offset_ += end_;
            pos_ = end_ = 0;
            ssize_t got;
            do {
                got = ::read(fd_, buf_, sizeof(buf_));
            } while (got < 0 && errno == EINTR);
            if (got < 0) return std::unexpected(WavError::io(errno));
            // A read of 0 bytes is the end of the file, which is an error here because bytes are
            // still wanted.
            if (got == 0) return std::unexpected(WavError::short_read());
            end_ = static_cast<size_t>(got);
        }
        const size_t take = std::min(n, end_ - pos_);
        std::memcpy(dst, buf_ + pos_, take);
        pos_ += take;
        dst += take;
        n -= take;
    }
    return {};
}

// Moves on by n bytes, within the buffer if they are all there, otherwise by seeking. With offset_
// 0, pos_ 36, end_ 100 and n 200 the target is 236. The seek is absolute because the descriptor
// already stands at 100, not at 36.
std::expected<void, WavError> WavReader::skip(uint64_t n) {
    const uint64_t buffered = end_ - pos_;
    if (n <= buffered) {
        pos_ += static_cast<size_t>(n);
        return {};
    }
    // Past the buffer: move the file position and start a fresh buffer there.
    const uint64_t target = offset_ + pos_ + n;
    // lseek accepts positions past the end, so a cut-off file has to be noticed here. A target
    // exactly at the end is allowed.
    if (target > file_size_) return std::unexpected(WavError::short_read());
    if (::lseek(fd_, static_cast<off_t>(target), SEEK_SET) < 0) {
        return std::unexpected(WavError::io(errno));
    }
    offset_ = target;
    pos_ = end_ = 0;
    return {};
}

// Little-endian, put together by shifts so that the host's byte order does not matter: 0x44 0xAC
// gives 0xAC44 = 44100.
std::expected<uint16_t, WavError> WavReader::read_u16() {
    uint8_t b[2];
    if (auto r = read_exact(b, 2); !r) return std::unexpected(r.error());
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

std::expected<uint32_t, WavError> WavReader::read_u32() {
    uint8_t b[4];
    if (auto r = read_exact(b, 4); !r) return std::unexpected(r.error());
    // Each byte is widened first, since shifting a promoted int by 24 could reach its sign bit.
    return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

// Walks the chunks up to the data chunk and leaves the reader at the first sample.
std::expected<void, WavError> WavReader::read_header() {
    uint8_t tag[4];
    if (auto r = read_exact(tag, 4); !r) return r;
    if (std::memcmp(tag, "RIFF", 4) != 0)
        return std::unexpected(WavError::format("no RIFF tag found"));
    // The RIFF size is read only to get past it; the limits come from the real file size.
    if (auto r = read_u32(); !r) return std::unexpected(r.error());
    if (auto r = read_exact(tag, 4); !r) return r;
    if (std::memcmp(tag, "WAVE", 4) != 0)
        return std::unexpected(WavError::format("no WAVE tag found"));

    bool have_fmt = false;
    // Ends only at a data chunk or with an error; a file without a data chunk runs into a short
    // read. Unknown chunks are skipped in 64 bits, so adding the padding byte to the largest
    // length cannot wrap.
    for (;;) {
        if (auto r = read_exact(tag, 4); !r) return r;
        const auto len = read_u32();
        if (!len) return std::unexpected(len.error());
        if (std::memcmp(tag, "fmt ", 4) == 0) {
            if (auto r = read_fmt(*len); !r) return r;
            have_fmt = true;
        } else if (std::memcmp(tag, "data", 4) == 0) {
            // The sample size comes from the fmt chunk, so without one the data length could not
            // be turned into a count.
            if (!have_fmt) return std::unexpected(WavError::format("missing fmt chunk"));
            const uint64_t start = offset_ + pos_;
            if (start + *len > file_size_) {
                return std::unexpected(WavError::format("invalid data chunk length"));
            }
            // Never zero, because read_fmt rejects widths of 0 and those that are not whole bytes.
            const uint32_t sample_bytes = spec_.bits_per_sample / 8u;
            if (*len % sample_bytes != 0) {
                return std::unexpected(
                    WavError::format("data chunk length is not a multiple of sample size"));
            }
            // Counts single values, not frames: 8 bytes of 16-bit stereo are 4 samples, two for
            // each channel.
            samples_ = *len / sample_bytes;
            return {};
        } else {
            // Chunks are padded to an even length.
            if (auto r = skip(uint64_t{*len} + (*len & 1u)); !r) return r;
        }
    }
}

// On success exactly len bytes have been consumed, 16, 18 or 40 depending on the form, which
// read_header needs to find the next chunk. All of these are even, so no padding follows.
std::expected<void, WavError> WavReader::read_fmt(uint32_t len) {
    if (len < 16) return std::unexpected(WavError::format("invalid fmt chunk size"));
    uint8_t f[16];
    if (auto r = read_exact(f, 16); !r) return r;
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(f[at] | (f[at + 1] << 8)); };
    auto u32 = [&](size_t at) {
        return uint32_t{f[at]} | (uint32_t{f[at + 1]} << 8) | (uint32_t{f[at + 2]} << 16) |
               (uint32_t{f[at + 3]} << 24);
    };
    const uint16_t tag = u16(0);
    const uint16_t channels = u16(2);
    const uint32_t rate = u32(4);
    const uint32_t byte_rate = u32(8);
    const uint16_t block_align = u16(12);
    const uint16_t bits = u16(14);

    if (channels == 0) return std::unexpected(WavError::format("file contains zero channels"));
    // Rounds up, so a 12-bit width counts as 2 bytes here and is turned away by the check for
    // whole bytes below.
    const uint64_t bytes_per_sample = (uint64_t{bits} + 7) / 8;
    // For 16-bit stereo at 44100 Hz the block must be 4 bytes and the byte rate 176400. The
    // products are 64-bit, so large header values cannot wrap into a match.
    if (block_align != channels * bytes_per_sample || byte_rate != uint64_t{rate} * block_align) {
        return std::unexpected(WavError::format("inconsistent fmt chunk"));
    }
    // A width of 0 passes the consistency check when block size and byte rate are 0 too, so it
    // needs its own test.
    if (bits == 0) return std::unexpected(WavError::format("bits per sample is 0"));
    if (bits % 8 != 0) {
        return std::unexpected(WavError::format("bits per sample is not a multiple of 8"));
    }

    spec_.channels = channels;
    spec_.sample_rate = rate;
    spec_.bits_per_sample = bits;
    // The plain forms have no separate valid width; only the extensible form replaces this.
    spec_.valid_bits = bits;

    auto read_ex_size = [&](uint16_t want, const char* msg) -> std::expected<void, WavError> {
        const auto cb = read_u16();
        if (!cb) return std::unexpected(cb.error());
        if (*cb != want) return std::unexpected(WavError::format(msg));
        return {};
    };

    switch (tag) {
        case kFormatPcm:
            spec_.format = WavSpec::SampleFormat::Int;
            // The short form accepts any whole-byte width; read_sample reports TooWide for those
            // above 16 bits.
            if (len == 16) return {};
            if (len != 18) return std::unexpected(WavError::format("unexpected fmt chunk size"));
            if (auto r = read_ex_size(0, "unexpected WAVEFORMATEX size"); !r) return r;
            if (bits != 8 && bits != 16) {
                return std::unexpected(WavError::format("bits per sample is not 8 or 16"));
            }
            return {};
        case kFormatFloat:
            spec_.format = WavSpec::SampleFormat::Float;
            if (len != 16 && len != 18) {
                return std::unexpected(WavError::format("unexpected fmt chunk size"));
            }
            if (len == 18) {
                if (auto r = read_ex_size(0, "unexpected WAVEFORMATEX size"); !r) return r;
            }
            if (bits != 32) return std::unexpected(WavError::format("bits per sample is not 32"));
            return {};
        case kFormatExtensible: {
            if (len != 40) return std::unexpected(WavError::format("unexpected fmt chunk size"));
            if (auto r = read_ex_size(22, "unexpected WAVEFORMATEXTENSIBLE size"); !r) return r;
            const auto valid = read_u16();
            if (!valid) return std::unexpected(valid.error());
            // The channel mask is not kept, but its 4 bytes must be consumed to reach the GUID.
            if (auto mask = read_u32(); !mask) return std::unexpected(mask.error());
            uint8_t guid[16];
            if (auto r = read_exact(guid, 16); !r) return r;
            const uint16_t sub = static_cast<uint16_t>(guid[0] | (guid[1] << 8));
            if (std::memcmp(guid + 2, kGuidTail, sizeof(kGuidTail)) != 0 ||
                (sub != kFormatPcm && sub != kFormatFloat)) {
                return std::unexpected(WavError{WavError::Kind::Unsupported, {}, 0});
            }
            // Stored even when it differs from the container width. The file still opens, and
            // read_sample then answers Unsupported.
            spec_.valid_bits = *valid;
            if (sub == kFormatFloat) {
                spec_.format = WavSpec::SampleFormat::Float;
                if (bits != 32) {
                    return std::unexpected(WavError::format("bits per sample is not 32"));
                }
            } else {
                spec_.format = WavSpec::SampleFormat::Int;
            }
            return {};
        }
        default: return std::unexpected(WavError{WavError::Kind::Unsupported, {}, 0});
    }
}

// Decodes the next value, channels interleaved as stored. The two format checks come before any
// byte is consumed, and they leave at most 4 bytes to read: integers of 8 or 16 bits, or 32-bit
// floats.
std::expected<float, WavError> WavReader::read_sample() {
    const uint16_t bits = spec_.bits_per_sample;
    if (spec_.valid_bits != bits)
        return std::unexpected(WavError{WavError::Kind::Unsupported, {}, 0});
    if (spec_.format == WavSpec::SampleFormat::Int && bits > 16) {
        return std::unexpected(WavError{WavError::Kind::TooWide, {}, 0});
    }
    // Stops at the end of the data chunk, so chunks behind it are not decoded as sound.
    if (read_ >= samples_) return std::unexpected(WavError::short_read());
    uint8_t b[4];
    if (auto r = read_exact(b, bits / 8u); !r) return std::unexpected(r.error());
    ++read_;
    if (spec_.format == WavSpec::SampleFormat::Float) {
        const uint32_t u = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) |
                           (uint32_t{b[3]} << 24);
        // The bit pattern is taken over as it is, so NaN and values beyond 1.0 reach the caller.
        return std::bit_cast<float>(u);
    }
    if (bits == 8) {
        // Unsigned, centred at 128: full scale maps to [-1.0, 1.0).
        return static_cast<float>(static_cast<int>(b[0]) - 128) * (1.0f / 128.0f);
    }
    // Going through int16_t restores the sign: the bytes 0x00 0x80 give -32768 and so -1.0, while
    // 0xFF 0x7F give 32767 / 32768, just below 1.0.
    const auto v = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
    return static_cast<float>(v) * (1.0f / 32768.0f);
}

// Passes over one value without decoding it, so it also works for widths that read_sample refuses.
std::expected<void, WavError> WavReader::skip_sample() {
    if (read_ >= samples_) return std::unexpected(WavError::short_read());
    ++read_;
    return skip(spec_.bits_per_sample / 8u);
}

}  // namespace zelv
