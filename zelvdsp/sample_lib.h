// The engine's sample library: WAV files named by audio-sample settings, each read once and kept
// for the engine's lifetime.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "zelvdsp/dsp/satom.h"
#include "zelvdsp/wav_reader.h"

namespace zelv {

struct SampleLoadError {
    WavError load_error;

    // "LoadError(" the reader error's diagnostic ")"
    std::string diagnostic() const { return "LoadError(" + load_error.diagnostic() + ")"; }
    bool operator==(const SampleLoadError&) const = default;
};

class SampleLibrary {
public:
    // The stored AudioSample setting of the file: element 0 of its data is the file's sample rate,
    // then the first channel, at most 60 seconds of it. A name loaded before is not read again
    // (names are compared as given, so two paths to one file load twice). The reference stays
    // valid until the library next changes; failures are not remembered.
    std::expected<std::reference_wrapper<const SAtom>, SampleLoadError> load(
        const std::string& name);

private:
    std::map<std::string, SAtom, std::less<>> loaded_samples_;
    size_t max_load_seconds_ = 60;
};

}  // namespace zelv
