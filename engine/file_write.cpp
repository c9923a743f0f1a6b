#include "engine/file_write.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>

#include <unistd.h>

bool writeFileAtomically(const std::filesystem::path& path, const std::string& content) {
    namespace fs = std::filesystem;
    // A name of our own beside the target: the rename then stays within one
    // file system, and two writers never share a temporary file.
    static thread_local std::mt19937_64 rng(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    fs::path temp = path;
    temp += ".tmp" + std::to_string(rng() % 1000000000ULL);

    bool ok = false;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(content.data(), static_cast<std::streamsize>(content.size()));
            out.flush();
            ok = static_cast<bool>(out);
        }
    }
    if (ok) {
        std::error_code ec;
        fs::rename(temp, path, ec);
        ok = !ec;
    }
    if (!ok) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        std::fprintf(stderr, "Could not write %s\n", path.string().c_str());
    }
    return ok;
}
