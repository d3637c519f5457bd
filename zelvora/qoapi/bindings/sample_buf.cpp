// Sample buffers for the scripts.
#include "zelvora/qoapi/bindings/sample_buf.h"

#include <charconv>

#include "zelvora/qoapi/bindings/iter_values.h"
#include "zelvora/qoapi/bindings/usr_method.h"

namespace zelvora::qoapi {

using qorla::Env;
using qorla::VResult;
using qorla::VVal;

namespace {

// The table works on SampleBuf rather than on its wrapper, and dispatch takes no lock, so each
// body has to lock the mutex itself.
const UsrMethod<SampleBuf> kBufMethods[] = {
    {"len", "sample_buf.len[]", 0,
     [](SampleBuf& b, Env&) -> VResult {
         std::lock_guard lock(b.mutex);
         return VVal::new_int(static_cast<int64_t>(b.samples.size()));
     }},
};

}  // namespace

std::string VValSampleBuf::s() const {
    std::lock_guard lock(buf_->mutex);
    return "$<SampleBuf[" + std::to_string(buf_->samples.size()) + "]>";
}

std::optional<VVal> VValSampleBuf::get_key(std::string_view key) const {
    size_t idx = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), idx);
    // The end test rejects half-read keys: "1x" parses as 1 but stops before the x, so the index
    // goes back to 0.
    if (ec != std::errc() || end != key.data() + key.size()) idx = 0;
    std::lock_guard lock(buf_->mutex);
    // Past the end gives none, which also covers index 0 of an empty buffer.
    if (idx >= buf_->samples.size()) return VVal();
    return VVal::new_flt(buf_->samples[idx]);
}

qorla::VStatus VValSampleBuf::set_key(const VVal& key, VVal v) {
    const int64_t idx = key.i();
    std::lock_guard lock(buf_->mutex);
    // A write never grows the buffer: with three samples, keys 5 and -1 change nothing and raise
    // no error.
    if (idx >= 0 && static_cast<uint64_t>(idx) < buf_->samples.size()) {
        buf_->samples[static_cast<size_t>(idx)] = static_cast<float>(v.f());
    }
    return {};
}

VResult VValSampleBuf::call_method(std::string_view name, Env& env) {
    return dispatch_method(kBufMethods, *buf_, name, env);
}

VVal new_sample_buf_from(const VVal& values) {
    auto buf = std::make_shared<SampleBuf>();
    // Filled without the lock, since nobody else holds the buffer until it is wrapped below. The
    // limit of 4194304 items ends an endless iterator.
    for_each_item(values, kMaxSampleBufLen,
                  [&](const VVal& item) { buf->samples.push_back(static_cast<float>(item.f())); });
    return VVal::new_usr(VValSampleBuf(std::move(buf)));
}

}  // namespace zelvora::qoapi
