// bench/tiff/decode_bench.cpp — times the TIFF viewer's decode path on an in-process
// machine: for each file, the directory, every strip, the colour path and the row writer of
// mode 31 (or the mode given), best of N runs, without the launcher, the program start or
// a screenshot.
//
//     tiff_decode_bench [--mode N] [--runs N] FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/tiff/decode_machine.h"

int main(int argc, char** argv) {
    uint16_t modeNumber = 31;
    int runs = 5;
    int first = 1;
    while (first + 1 < argc && argv[first][0] == '-') {
        const std::string option = argv[first];
        if (option == "--mode")
            modeNumber = uint16_t(std::atoi(argv[first + 1]));
        else if (option == "--runs")
            runs = std::atoi(argv[first + 1]);
        else
            break;
        first += 2;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: tiff_decode_bench [--mode N] [--runs N] FILE...\n");
        return 2;
    }
    std::string error;
    const std::filesystem::path folder = decode_bench::startMachine(error);
    if (folder.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (int i = first; i < argc; ++i) {
        decode_bench::showAsPicture(folder, argv[i]);
        double best = 1e9;
        for (int run = 0; run < runs; ++run) {
            const auto start = std::chrono::steady_clock::now();
            if (!decode_bench::decodeOnce(modeNumber)) {
                std::fprintf(stderr, "%s: the viewer refused it\n", argv[i]);
                return 1;
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            best = std::min(best, took.count());
        }
        std::printf("%s %.4f\n", std::filesystem::path(argv[i]).filename().c_str(), best);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
