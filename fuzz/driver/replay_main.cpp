// Replays every file of a fuzz target's seed corpus through the target once (g++ builds).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Lets a fuzz target run as an ordinary program. Each argument is a directory, searched
// recursively for regular files, or a single path, and the bytes of each file go to
// LLVMFuzzerTestOneInput in this one process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    int count = 0;
    for (int i = 1; i < argc; i++) {
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(argv[i], ec)) {
            for (const auto &e : std::filesystem::recursive_directory_iterator(argv[i]))
                if (e.is_regular_file())
                    files.push_back(e.path());
        } else {
            files.push_back(argv[i]);
        }
        for (const auto &f : files) {
            std::ifstream in(f, std::ios::binary);
            // The extra parentheses keep this line from being parsed as a function declaration.
            std::vector<uint8_t> buf((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(buf.data(), buf.size());
            count++;
        }
    }
    // An empty corpus directory fails the run instead of passing with nothing tested.
    if (count == 0) {
        fprintf(stderr, "no corpus files replayed\n");
        return 1;
    }
    printf("replayed %d corpus files\n", count);
    return 0;
}
