// tests/fuzz/fuzz.h: what the fuzz targets share: a scratch file per process for the readers
// that open files by name
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// a path in the temporary folder, distinct per process and tag
inline std::string fuzzpath(const char *tag)
{
    return "/tmp/tvfuzz-" + std::to_string(static_cast<long>(getpid())) + "-" + tag;
}

// writes size bytes of data to path, replacing what was there
inline void fuzzput(const std::string &path, const uint8_t *data, size_t size)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
}
