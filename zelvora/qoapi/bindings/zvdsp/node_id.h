// Node ids as script values ($p(name, instance)) and the "node_id" module: read access to the
// node catalogue for the editor scripts.
#pragma once

#include <string>

#include "qorla/core/symbol_table.h"
#include "qorla/core/vval.h"
#include "zelvdsp/dsp/node_id.h"

namespace zelvora::qoapi {

// The text of a name argument: none gives "", symbols their name, strings and characters their
// text, anything else its raw text.
std::string vv_text(const qorla::VVal& v);

// $p("sin", 0)
qorla::VVal node_id2vv(zelv::NodeId id);
// Element 0 names the type (unknown names give Nop), element 1 is the instance (low 8 bits).
zelv::NodeId vv2node_id(const qorla::VVal& v);

// The most ids `get_random` hands out in one call, whatever count the script asks for.
inline constexpr size_t kMaxRandomNodeIds = zelv::kMaxRandNodeIds;

// The module's functions, with the node info cache built once.
qorla::SymbolTable setup_node_id_module();

}  // namespace zelvora::qoapi
