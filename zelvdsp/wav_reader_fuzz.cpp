// Fuzz entry point of the WAV reader, through the sample library's load: any file gives sample
// data or a load error, never a crash or a reservation beyond what the file holds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zelvdsp/sample_lib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader opens a path; an anonymous file keeps the fuzzer off the disk.
    static const int fd = memfd_create("wav_reader_fuzz", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    if (ftruncate(fd, 0) != 0) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    zelv::SampleLibrary lib;
    auto loaded = lib.load("/proc/self/fd/" + std::to_string(fd));
    if (!loaded) return loaded.error().diagnostic().empty() ? -1 : 0;
    return 0;
}
