// Lenient field reading for the block-function snapshot forms: a missing or mistyped value reads
// as the caller's default, so a snapshot always decodes.
#pragma once

#include "common/json.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace zelv::snapshot_json {

// The value when it is an integer that fits the type.
inline std::optional<uint64_t> as_unsigned(const zv::json::Value* v) {
    if (v == nullptr) return std::nullopt;
    if (v->kind() == zv::json::Kind::UInt) return v->as_u64();
    if (v->kind() == zv::json::Kind::Int && v->as_i64() >= 0) return v->as_u64();
    return std::nullopt;
}

inline std::optional<int64_t> as_signed(const zv::json::Value* v) {
    if (v == nullptr) return std::nullopt;
    if (v->kind() == zv::json::Kind::Int) return v->as_i64();
    if (v->kind() == zv::json::Kind::UInt &&
        v->as_u64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return v->as_i64();
    }
    return std::nullopt;
}

inline uint64_t get_unsigned(const zv::json::Value& obj, std::string_view key, uint64_t dflt) {
    return as_unsigned(obj.find(key)).value_or(dflt);
}

inline int64_t get_signed(const zv::json::Value& obj, std::string_view key, int64_t dflt) {
    return as_signed(obj.find(key)).value_or(dflt);
}

inline bool get_bool(const zv::json::Value& obj, std::string_view key, bool dflt) {
    const zv::json::Value* v = obj.find(key);
    return v != nullptr && v->is_bool() ? v->as_bool() : dflt;
}

inline std::string get_string(const zv::json::Value& obj, std::string_view key,
                              std::string_view dflt) {
    const zv::json::Value* v = obj.find(key);
    return v != nullptr && v->is_string() ? v->as_string() : std::string(dflt);
}

// The array at the key, or null when there is none.
inline const zv::json::Array* get_array(const zv::json::Value& obj, std::string_view key) {
    const zv::json::Value* v = obj.find(key);
    return v != nullptr && v->is_array() ? &v->as_array() : nullptr;
}

inline uint64_t clamp_u64(uint64_t v, uint64_t lo, uint64_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace zelv::snapshot_json
