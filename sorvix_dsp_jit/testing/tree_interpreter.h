// Test support: a small, slow, obviously faithful interpreter of expression trees, the reference
// for the differential test and the baseline of the benchmark. It knows the node types "sin",
// "/%" and "accum" and the constant and special names that compiled code reads.
#pragma once

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/sat_cast.h"
#include "sorvix_dsp_jit/ast.h"

namespace sorvix::jit::testing {

// Tables, buffers, persistent variables and accumulator sums survive from one run to the next;
// locals, signals and return values start afresh with each sample.
struct TreeInterpreter {
    using K = ASTBufOp::Kind;
    using Op = ASTBinOp;

    double srate = 44100.0;
    std::vector<std::vector<float>> tables;
    std::array<double, 6> in{};
    double sig1 = 0, sig2 = 0, reset = 0;
    std::map<std::string, double> locals;
    std::map<std::string, double> persistent;
    std::map<uint64_t, double> accum;
    std::array<double, 5> rv{};
    std::vector<std::vector<double>> buffers =
        std::vector<std::vector<double>>(16, std::vector<double>(16, 0.0));

    // The position in this list is the position in the input array, so the order must match the
    // arguments of the compiled function.
    static constexpr const char* kParams[] = {"in1", "in2", "alpha", "beta", "delta", "gamma"};

    // The caller must pass true for the first sample after a reset, as this is the only source of
    // "$reset".
    double run(const ASTNode& body, std::array<double, 6> input, bool first) {
        in = input;
        sig1 = sig2 = 0.0;
        reset = first ? 1.0 : 0.0;
        rv = {};
        // Clearing makes a local that is read before its assignment 0 again, as the map creates
        // missing entries with that value.
        locals.clear();
        for (int i = 0; i < 6; ++i) locals[kParams[i]] = in[i];
        return eval(body);
    }

    // Buffer declarations take effect before the first sample, keeping the old contents.
    void declare(size_t n, size_t length) {
        std::vector<double> v(length, 0.0);
        // The shorter of the two lengths limits the copy. Going from 16 to 20 cells keeps all 16
        // and appends four zeros; going to 8 keeps the first 8.
        std::copy_n(buffers[n].begin(), std::min(length, buffers[n].size()), v.begin());
        buffers[n] = std::move(v);
    }

    static std::optional<double> constant(const std::string& n) {
        static const std::map<std::string, double> k = {
            {"E", 2.718281828459045},       {"PI", 3.141592653589793},
            {"TAU", 6.283185307179586},     {"1PI", 0.3183098861837907},
            {"2PI", 0.6366197723675814},    {"PI2", 1.5707963267948966},
            {"PI3", 1.0471975511965979},    {"PI4", 0.7853981633974483},
            {"PI6", 0.5235987755982989},    {"PI8", 0.39269908169872414},
            {"LN2", 0.6931471805599453},    {"LN10", 2.302585092994046},
            {"1SQRT2", 0.7071067811865476}, {"2SQRT_PI", 1.1283791670955126}};
        const auto it = k.find(n);
        if (it == k.end()) return std::nullopt;
        return it->second;
    }

    static bool compare(Op op, double a, double b) {
        switch (op) {
            case Op::Eq: return a == b;
            // NaN differs from everything, itself included, so this gives true for it while the
            // other comparisons give false.
            case Op::Ne: return !(a == b);
            case Op::Lt: return a < b;
            case Op::Le: return a <= b;
            case Op::Gt: return a > b;
            default: return a >= b;
        }
    }

    // Names starting with '*' persist between samples and other plain names are locals. An unknown
    // name is created with 0, so reading it is no error.
    double& cell(const std::string& name) {
        if (name == "&sig1") return sig1;
        if (name == "&sig2") return sig2;
        if (name[0] == '*') return persistent[name];
        return locals[name];
    }

    // Floor saturated to u64, wrapped to the length; none for an empty vector.
    static std::optional<size_t> slot(double p, size_t len) {
        // This keeps the modulo below from dividing by zero.
        if (len == 0) return std::nullopt;
        return zv::sat_cast<uint64_t>(std::floor(p)) % len;
    }

    double sample(K kind, size_t n, size_t i) {
        // Tables hold floats and buffers hold doubles; both are returned as double. The caller has
        // already wrapped the index.
        if (kind == K::TableRead || kind == K::TableReadLin) return tables[n][i];
        return buffers[n][i];
    }

    double eval(const ASTNode& node) {
        using N = ASTNode;
        if (const auto* l = node.as<N::Lit>()) return l->value;
        if (const auto* v = node.as<N::Var>()) {
            const std::string& n = v->name;
            // Constants come before variables, so assigning to a name such as "PI" does not change
            // what later reads return.
            if (const auto c = constant(n)) return *c;
            if (n == "$srate") return srate;
            if (n == "$israte") return 1.0 / srate;
            if (n == "$reset") return reset;
            // "%1" maps to element 0 and "%5" to element 4; the name must have a digit from 1 to 5
            // there.
            if (n[0] == '%') return rv[n[1] - '1'];
            return cell(n);
        }
        if (const auto* a = node.as<N::Assign>()) {
            // The value is computed before the cell is written, so an expression that reads its
            // own target sees the old content.
            const double v = eval(*a->value);
            cell(a->name) = v;
            return v;
        }
        if (const auto* b = node.as<N::BinOp>()) {
            // Left comes before right because operands can have side effects, such as an
            // assignment or an accumulator step.
            const double l = eval(*b->left);
            const double r = eval(*b->right);
            switch (b->op) {
                case Op::Add: return l + r;
                case Op::Sub: return l - r;
                case Op::Mul: return l * r;
                case Op::Div: return l / r;
                default: return compare(b->op, l, r) ? 1.0 : 0.0;
            }
        }
        if (const auto* i = node.as<N::If>()) {
            bool c;
            const auto* cb = i->cond->as<N::BinOp>();
            // A comparison decides directly. Going through its value of 1.0 or 0.0 and the
            // threshold below would select the same branch.
            if (cb && is_comparison(cb->op)) {
                const double l = eval(*cb->left);
                const double r = eval(*cb->right);
                c = compare(cb->op, l, r);
            } else {
                // Any other condition is true from 0.5 upwards, 0.5 included; NaN counts as false.
                c = eval(*i->cond) >= 0.5;
            }
            if (c) return eval(*i->then_branch);
            // Only the chosen branch is evaluated, so side effects in the other one do not happen.
            // A missing else yields 0.0.
            return i->else_branch ? eval(*i->else_branch) : 0.0;
        }
        if (const auto* c = node.as<N::Call>()) {
            if (c->name == "sin") return std::sin(eval(*c->args[0]));
            if (c->name == "/%") {
                const double a = eval(*c->args[0]);
                const double b = eval(*c->args[1]);
                // Both arguments are finished before this is stored, so a division nested in them
                // cannot overwrite the outer remainder.
                rv[0] = std::fmod(a, b);
                return a / b;
            }
            // Any name not handled above is treated as "accum", so a further node type needs its
            // own branch before this point.
            const double input = eval(*c->args[0]);
            const double r = eval(*c->args[1]);
            double& sum = accum[c->uid];
            sum = r > 0.5 ? 0.0 : sum + input;
            return sum;
        }
        // The node does nothing here; the caller has to apply it through declare() before running.
        if (node.as<N::BufDecl>()) return 0.0;
        if (const auto* b = node.as<N::BufOp>()) {
            const double p = eval(*b->index);
            const size_t n = b->op.index;
            const bool table = b->op.on_table();
            const size_t length = table ? tables[n].size() : buffers[n].size();
            if (b->op.kind == K::Write) {
                // The value is evaluated before the slot is checked, so its side effects happen
                // even if the buffer is empty and nothing is stored.
                const double v = eval(*b->value);
                if (auto w = slot(p, length)) buffers[n][*w] = v;
                return 0.0;
            }
            const auto w = slot(p, length);
            if (!w) return 0.0;
            const double a = sample(b->op.kind, n, *w);
            if (b->op.kind == K::Read || b->op.kind == K::TableRead) return a;
            // Using floor keeps the fraction from going negative: -0.25 reads slot 0 with a
            // fraction of 0.75.
            const double frac = p - std::floor(p);
            // The neighbour of the last cell is the first: with length 4 and position 3.5, cells 3
            // and 0 are averaged.
            const double next = sample(b->op.kind, n, (*w + 1) % length);
            return a * (1.0 - frac) + next * frac;
        }
        if (const auto* l = node.as<N::Len>()) {
            const size_t n = l->op.index;
            return static_cast<double>(l->op.kind == ASTLenOp::Kind::Table ? tables[n].size()
                                                                           : buffers[n].size());
        }
        // The statement list is the last kind left; any other payload would make std::get throw.
        // An empty list evaluates to 0.0.
        const auto& s = std::get<N::Stmts>(node.payload);
        double last = 0.0;
        for (const auto& st : s.stmts) last = eval(*st);
        return last;
    }
};

}  // namespace sorvix::jit::testing
