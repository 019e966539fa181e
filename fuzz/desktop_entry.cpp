// Desktop entries: the input is written to a file in a private folder made once per process and read
// back as an installed application. An entry read has a name and no other name equal to it.

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fuzz_util.hpp"
#include "platform/linux/gio/desktop_entries.hpp"

using namespace velto;
namespace fs = std::filesystem;

namespace {

// Removed at exit so that long runs leave nothing behind.
struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "velto-fuzz-entry-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) fuzz::broken("cannot make a temporary folder");
        path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const fs::path& entry_file() {
    static TempFolder folder;
    static const fs::path file = folder.path / "fuzz.desktop";
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& file = entry_file();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) fuzz::broken("cannot write the entry file");
    }
    auto entry = platform::read_desktop_entry(file);
    if (!entry) return 0;
    fuzz::check(!entry->name.empty(), "an entry without a name");
    fuzz::check(entry->path == file, "an entry with another path");
    for (const auto& other : entry->other_names) {
        fuzz::check(!other.empty() && other != entry->name, "an empty or repeated other name");
        fuzz::check(std::count(entry->other_names.begin(), entry->other_names.end(), other) == 1,
                    "an other name twice");
    }
    return 0;
}
