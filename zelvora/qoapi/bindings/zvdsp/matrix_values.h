// The script forms of the patch grid: positions $i(x, y), cell maps ${node_id, pos, ports},
// direction names and VValCellDir values, error values of matrix failures and chain maps.
#pragma once

#include <optional>
#include <string>

#include "qorla/core/user_data.h"
#include "qorla/core/vval.h"
#include "zelvdsp/cell_dir.h"
#include "zelvdsp/chain_builder.h"
#include "zelvdsp/matrix.h"

namespace zelvora::qoapi {

// Elements 0 and 1 as integers, taken as unsigned grid coordinates: a negative one becomes a
// huge index and so lies outside every grid.
zelv::CellPos vv2pos(const qorla::VVal& v);
qorla::VVal pos2vv(zelv::CellPos p);

// The port entry of edge `edge` (0 to 6): none without a port, else the port's name, or its
// index when the node type has no port of that index.
qorla::VVal cell_port2vval(const zelv::Cell& cell, uint8_t edge);
qorla::VVal cell2vval(const zelv::Cell& cell);
// Never fails: unknown node names give the empty node, unknown port names are skipped.
zelv::Cell vv2cell(const qorla::VVal& v);

// "t", "TL", :br, ...; every other text, none and non-texts give C.
zelv::CellDir vv2cell_dir(const qorla::VVal& v);
// A VValCellDir as itself, anything else through vv2cell_dir.
zelv::CellDir vv2cell_dir_or_usr(const qorla::VVal& v);

class VValCellDir : public qorla::UserDataOf<VValCellDir> {
public:
    explicit VValCellDir(zelv::CellDir dir) : dir_(dir) {}

    zelv::CellDir dir() const { return dir_; }

    // "$<CellDir::TR>"
    std::string s() const override;
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;

private:
    zelv::CellDir dir_;
};

qorla::VVal cell_dir2vv(zelv::CellDir dir);

// The error value of a matrix failure; its payload names the failure (:cycle-detected, ...).
qorla::VVal matrix_error2vval_err(const zelv::MatrixError& e);
// true, or the error value of the failure.
qorla::VVal matrix_result2vv(const zelv::MatrixResult& r);

// The most links a chain takes from one chain map: more cells than any grid holds.
inline constexpr size_t kMaxChainLinks = 256;

// The chain of the map's "chain" list laid along dir, with the values of its "params" list.
zelv::MatrixCellChain vv2cell_chain(zelv::CellDir dir, const qorla::VVal& chain_map);

}  // namespace zelvora::qoapi
