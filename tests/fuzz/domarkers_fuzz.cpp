// tests/fuzz/domarkers_fuzz.cpp: the marker scan on each line of a file of any content, the
// lines read by the text-file reader and checked against a plain splitting of the bytes
#include "fuzz.h"
#include "observations/observations.h"
#include <cstring>
#include <vector>

using namespace tv;

// the lines as the reader must deliver them: at most 199 characters with the line end, a CR
// just before a LF dropped, a last line without line end kept
static std::vector<std::string> split(const uint8_t *data, size_t size)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < size) {
        std::string l;
        while (l.size() < linecap - 1 && i < size) {
            char ch = static_cast<char>(data[i]);
            if (ch == '\r' && i + 1 < size && data[i + 1] == '\n') {
                i++;
                continue;
            }
            l += ch;
            i++;
            if (ch == '\n') break;
        }
        out.push_back(l);
    }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzzpath("lines");
    static const std::string mpath = fuzzpath("marker");
    static txfile f;
    fuzzput(path, data, size);
    fuzzput(mpath, nullptr, 0);
    std::snprintf(mkfilenm, sizeof mkfilenm, "%s", mpath.c_str());
    totalfixes = 1;
    presfixes = 0;
    std::strcpy(prevstr, "32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32");
    std::strcpy(presstr, "                    ");

    std::vector<std::string> want = split(data, size);
    if (!txopen(f, path.c_str(), 'r')) return 0;
    char line[linecap];
    size_t k = 0;
    while (txline(f, line)) {
        // a NUL byte ends the text of a line early
        if (k >= want.size() || want[k].substr(0, want[k].find('\0')) != line) __builtin_trap();
        k++;
        domarkers(line);
        presfixes += 3;
    }
    if (k != want.size() || !f.eof || line[0] != 0) __builtin_trap();
    txclose(f);
    domarkers(" XXXX  MARKER NAME"); // the closing call
    if (std::strlen(prevstr) > 101 || std::strlen(presstr) > 101) __builtin_trap();
    return 0;
}
