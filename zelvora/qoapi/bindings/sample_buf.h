// VValSampleBuf: a list of samples that scripts fill and widgets read, behind its own mutex.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qorla/core/user_data.h"

namespace zelvora::qoapi {

struct SampleBuf {
    std::mutex mutex;
    std::vector<float> samples;
};

class VValSampleBuf : public qorla::UserDataOf<VValSampleBuf> {
public:
    explicit VValSampleBuf(std::shared_ptr<SampleBuf> buf) : buf_(std::move(buf)) {}

    const std::shared_ptr<SampleBuf>& buf() const { return buf_; }

    // "$<SampleBuf[3]>"
    std::string s() const override;
    // The sample at the key's index ("2"; a key that is no number reads index 0).
    std::optional<qorla::VVal> get_key(std::string_view key) const override;
    qorla::VStatus set_key(const qorla::VVal& key, qorla::VVal v) override;
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;

private:
    std::shared_ptr<SampleBuf> buf_;
};

// The most samples one buffer takes from a script value (an iterator may not end).
inline constexpr size_t kMaxSampleBufLen = size_t{1} << 22;

// Every element's float value, in order.
qorla::VVal new_sample_buf_from(const qorla::VVal& values);

}  // namespace zelvora::qoapi
