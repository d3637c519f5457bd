// Loading WAV files into shared sample data.
#include "zelvdsp/sample_lib.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace zelv {

std::expected<std::reference_wrapper<const SAtom>, SampleLoadError> SampleLibrary::load(
    const std::string& name) {
    if (auto it = loaded_samples_.find(name); it != loaded_samples_.end())
        return std::cref(it->second);

    auto reader = WavReader::open(name);
    if (!reader) return std::unexpected(SampleLoadError{reader.error()});
    const WavSpec& spec = reader->spec();

    // One value per frame from channel 0; the data chunk was checked against the file's size,
    // so the reservation is bounded by the file.
    const uint64_t frames = (reader->sample_count() + spec.channels - 1) / spec.channels;
    const uint64_t keep =
        std::min<uint64_t>(frames, uint64_t{max_load_seconds_} * spec.sample_rate);
    auto data = std::make_shared<std::vector<float>>();
    data->reserve(1 + keep);
    data->push_back(static_cast<float>(spec.sample_rate));
    for (uint64_t i = 0; i < keep; ++i) {
        auto v = reader->read_sample();
        if (!v) return std::unexpected(SampleLoadError{v.error()});
        data->push_back(*v);
        if (i + 1 == keep) break;
        for (uint16_t c = 1; c < spec.channels && reader->samples_left() > 0; ++c) {
            if (auto s = reader->skip_sample(); !s)
                return std::unexpected(SampleLoadError{s.error()});
        }
    }

    auto [it, _] =
        loaded_samples_.insert_or_assign(name, SAtom::audio(name, SampleData(std::move(data))));
    return std::cref(it->second);
}

}  // namespace zelv
