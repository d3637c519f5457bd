// Two threads writing lines to one unbuffered stream, as standard error is: every line arrives
// whole.
#include "common/line_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kLinesPerThread = 20000;

// Line i of writer w: its letter, its number, and a run of the letter whose length varies.
std::string line_of(char w, int i) {
    return std::string(1, w) + std::to_string(i) + ":" + std::string(size_t(i % 300), w);
}

TEST(WriteWholeLine, LinesOfTwoThreadsNeverMix) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::FILE* out = ::fdopen(fds[1], "w");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::setvbuf(out, nullptr, _IONBF, 0), 0);

    std::string received;
    std::thread reader([&] {
        char buf[65536];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) received.append(buf, size_t(n));
    });
    std::vector<std::thread> writers;
    for (char w : {'a', 'b'}) {
        writers.emplace_back([out, w] {
            for (int i = 0; i < kLinesPerThread; ++i) zv::write_whole_line(out, line_of(w, i));
        });
    }
    for (auto& t : writers) t.join();
    std::fclose(out);
    reader.join();
    ::close(fds[0]);

    // Each writer's lines arrive in its order, each one exactly as written.
    int next[2] = {0, 0};
    size_t start = 0;
    size_t mixed = 0;
    while (start < received.size()) {
        const size_t end = received.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the output ends inside a line";
        const std::string line = received.substr(start, end - start);
        start = end + 1;
        const int w = !line.empty() && line[0] == 'b' ? 1 : 0;
        if (next[w] < kLinesPerThread && line == line_of(w ? 'b' : 'a', next[w]))
            ++next[w];
        else
            ++mixed;
    }
    EXPECT_EQ(mixed, 0u);
    EXPECT_EQ(next[0], kLinesPerThread);
    EXPECT_EQ(next[1], kLinesPerThread);
}

}  // namespace
