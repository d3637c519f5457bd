// Clusters: the cells around one cell that are joined through their ports, collected so that the
// editor can lift them off the grid, move them along a path and put them down again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "qorla/core/user_data.h"
#include "zelvdsp/matrix.h"

namespace zelvora::qoapi {

struct Cluster {
    // Copies in the order the flood fill visited them.
    std::vector<zelv::Cell> cells;
    std::unordered_set<uint64_t> poses;
    std::unordered_set<uint64_t> ignore;

    static uint64_t key(zelv::CellPos p) {
        return (uint64_t{p.x} << 32) ^ uint64_t { p.y };
    }
    static zelv::CellPos pos_of(uint64_t k) { return {k >> 32, k & 0xffffffffu}; }

    // Depth first over connected edges from p, past ignored and already held positions.
    void add_cluster_at(const zelv::Matrix& m, zelv::CellPos p);
    void remove_cells(zelv::Matrix& m) const;
    // Each step moves every cell; false (nothing changed) when one would leave the grid's low
    // side or the cell coordinates' range.
    bool move_along(const std::vector<zelv::CellDir>& path);
};

class VValCluster : public qorla::UserDataOf<VValCluster> {
public:
    VValCluster() : cluster_(std::make_shared<Cluster>()) {}

    const Cluster& cluster() const { return *cluster_; }

    std::string s() const override { return "$<ZelvDSP::Cluster>"; }
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;

private:
    std::shared_ptr<Cluster> cluster_;
};

}  // namespace zelvora::qoapi
