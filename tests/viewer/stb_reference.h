// tests/viewer/stb_reference.h — the reference decoder and the second writer of the JPEG
// tests: stb_image and stb_image_write from Debian's libstb, on memory.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>

namespace jpeg_test {

struct Reference {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> samples;
};

// stb_image's decode with `channels` samples a pixel (1 grey, 3 RGB); empty on refusal.
inline Reference stbDecode(const std::vector<uint8_t>& file, int channels) {
    Reference r;
    int fileChannels = 0;
    uint8_t* data = stbi_load_from_memory(file.data(), int(file.size()), &r.width, &r.height,
                                          &fileChannels, channels);
    if (data == nullptr)
        return r;
    r.channels = channels;
    r.samples.assign(data, data + size_t(r.width) * r.height * channels);
    stbi_image_free(data);
    return r;
}

// stb_image_write's JPEG of `samples` (1 or 3 a pixel); quality up to 90 subsamples the
// chroma 2 x 2, above it keeps it whole.
inline std::vector<uint8_t> stbEncode(int width, int height, int channels,
                                      const std::vector<uint8_t>& samples, int quality) {
    std::vector<uint8_t> out;
    stbi_write_jpg_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(context);
            bytes->insert(bytes->end(), static_cast<uint8_t*>(data),
                          static_cast<uint8_t*>(data) + size);
        },
        &out, width, height, channels, samples.data(), quality);
    return out;
}

// The largest difference of two sample vectors and their PSNR in dB (99 when equal).
struct Agreement {
    int maxDifference = 0;
    double psnr = 99;
    size_t beyondTwo = 0; // samples that differ by more than 2
};

inline Agreement compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Agreement g;
    if (a.size() != b.size() || a.empty())
        return {256, 0};
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = int(a[i]) - int(b[i]);
        g.maxDifference = std::max(g.maxDifference, std::abs(d));
        g.beyondTwo += std::abs(d) > 2;
        squares += double(d) * d;
    }
    if (squares > 0)
        g.psnr = 10 * std::log10(255.0 * 255.0 * double(a.size()) / squares);
    return g;
}

} // namespace jpeg_test
