// The 2-, 3- or 4-component numeric vector carried by float and integer vector values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qorla {

class VVal;

template <class N>
struct NVec {
    enum Kind : uint8_t { Vec2 = 0, Vec3 = 1, Vec4 = 2 };

    static NVec vec2(N x, N y) { return {Vec2, x, y, N(0), N(0)}; }
    static NVec vec3(N x, N y, N z) { return {Vec3, x, y, z, N(0)}; }
    static NVec vec4(N x, N y, N z, N w) { return {Vec4, x, y, z, w}; }

    // From (x, y, optional z, optional w), each converted by f (floats) or i (integers): no z
    // and no w give Vec2, z alone Vec3, both Vec4; w without z gives nothing.
    static std::optional<NVec> from_vval_tpl(const VVal& x, const VVal& y, const VVal* z = nullptr,
                                             const VVal* w = nullptr);

    // 2, 3 or 4.
    int dims() const { return static_cast<int>(kind) + 2; }
    N comp(int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }

    Kind kind;
    N x, y, z, w;  // z and w are 0 where the vector has no such component
};

using FVecData = NVec<double>;
using IVecData = NVec<int64_t>;

// "Vec2(1, 2)", "Vec3(0.5, 1.0, 2.0)": the diagnostic form.
std::string nvec_debug(const FVecData& v);
std::string nvec_debug(const IVecData& v);

}  // namespace qorla
