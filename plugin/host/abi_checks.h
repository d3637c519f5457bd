// What a careful host checks in every answer of a plug-in: fixed-size text fields end inside their
// size, text pointers are never null. Each check notes a problem with the name of the field.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace zelvora::host {

class AbiChecks {
public:
    std::vector<std::string> problems;

    void fail(const std::string& what) { problems.push_back(what); }
    void require(bool ok, const std::string& what) {
        if (!ok) fail(what);
    }

    // A text pointer: non-null (empty text where there is nothing to say).
    void text(const char* s, const std::string& what, bool non_empty = false) {
        if (!s)
            fail(what + " is null");
        else if (non_empty && !*s)
            fail(what + " is empty");
    }

    // A fixed-size field of N characters: NUL-terminated inside it.
    template <typename Char, size_t N>
    void field(const Char (&f)[N], const std::string& what, bool non_empty = false) {
        size_t n = 0;
        while (n < N && f[n] != 0) ++n;
        if (n == N)
            fail(what + " is not NUL-terminated");
        else if (non_empty && n == 0)
            fail(what + " is empty");
    }
    template <typename Char>
    void field(const Char* f, size_t size, const std::string& what) {
        size_t n = 0;
        while (n < size && f[n] != 0) ++n;
        if (n == size) fail(what + " is not NUL-terminated");
    }
};

// Fills a structure the plug-in is to fill with bytes no answer consists of, so that a field it
// leaves unwritten shows (an unterminated text, a stray pointer).
template <typename T>
void scribble(T& t) {
    std::memset(static_cast<void*>(&t), 0x5A, sizeof t);
}

}  // namespace zelvora::host
