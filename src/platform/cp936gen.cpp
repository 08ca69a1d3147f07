// Writes the table the code page 936 encoder looks characters up in, made with
// the system's own converter so that the encoder gives what the converter
// gives: one 16-bit entry per unit of the basic plane, the character's bytes
// (a single byte below 0x100, else the lead byte high and the trail byte low),
// 0 for a character the code page cannot hold. Run by the build.
// Usage: cp936gen OUT.cpp

#include <iconv.h>
#include <cstdint>
#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cp936gen OUT.cpp\n");
        return 64;
    }
    iconv_t cd = iconv_open("CP936", "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::perror("cp936gen: iconv_open");
        return 1;
    }
    static std::uint16_t table[0x10000];
    for (unsigned u = 0; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;  // surrogates: never looked up
        const unsigned char in[2] = {static_cast<unsigned char>(u & 0xFF),
                                     static_cast<unsigned char>(u >> 8)};
        unsigned char out[8];
        char *inPtr = const_cast<char *>(reinterpret_cast<const char *>(in));
        char *outPtr = reinterpret_cast<char *>(out);
        std::size_t inLeft = 2, outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const long n = outPtr - reinterpret_cast<char *>(out);
        if (rc == static_cast<std::size_t>(-1) || inLeft != 0) continue;
        if (n == 1) {
            table[u] = out[0];
        } else if (n == 2 && out[0] >= 0x81) {
            table[u] = static_cast<std::uint16_t>(out[0] << 8 | out[1]);
        } else {
            std::fprintf(stderr, "cp936gen: U+%04X gives %ld bytes\n", u, n);
            return 1;
        }
    }
    iconv_close(cd);
    std::FILE *f = std::fopen(argv[1], "w");
    if (!f) {
        std::perror("cp936gen");
        return 1;
    }
    std::fprintf(f,
                 "// Made by the build (cp936gen) from the system's converter; do not edit.\n"
                 "#include <cstdint>\n"
                 "namespace vc {\n"
                 "extern const std::uint16_t Cp936FromUnit[0x10000];\n"
                 "const std::uint16_t Cp936FromUnit[0x10000] = {\n");
    for (unsigned u = 0; u < 0x10000; ++u) std::fprintf(f, "%u,%s", table[u], u % 16 == 15 ? "\n" : "");
    std::fprintf(f, "};\n}  // namespace vc\n");
    return std::fclose(f) == 0 ? 0 : 1;
}
