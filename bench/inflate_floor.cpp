// The floor a streaming xlsx converter is measured against: inflate one zip member through zlib
// in 64 KiB pieces and count the "<c " cell tags, doing nothing else. It shares no code with the
// engine on purpose, so that a change to the engine can never move the floor.
//
//   inflate_floor WORKBOOK [MEMBER]    (MEMBER defaults to xl/worksheets/sheet1.xml)
//
// Prints the member's uncompressed size and its cell count; exits 1 when the member cannot be
// found or inflated.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
unsigned le16(const unsigned char* p) { return p[0] | p[1] << 8; }

int fail(const char* what) {
    std::fprintf(stderr, "inflate_floor: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return fail("usage: inflate_floor WORKBOOK [MEMBER]");
    const std::string member = argc > 2 ? argv[2] : "xl/worksheets/sheet1.xml";
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) return fail("cannot open the workbook");
    std::fseek(in, 0, SEEK_END);
    std::vector<unsigned char> zip(static_cast<std::size_t>(std::max(0L, std::ftell(in))));
    std::rewind(in);
    const bool whole = std::fread(zip.data(), 1, zip.size(), in) == zip.size();
    std::fclose(in);
    if (!whole) return fail("cannot read the workbook");
    if (zip.size() < 22) return fail("not a zip file");

    // End of central directory, then the member's central entry, then its local header.
    std::size_t eocd = zip.size() - 22;
    while (eocd > 0 && le32(&zip[eocd]) != 0x06054b50) --eocd;
    if (le32(&zip[eocd]) != 0x06054b50) return fail("no central directory");
    std::size_t at = le32(&zip[eocd + 16]);
    const unsigned count = le16(&zip[eocd + 10]);
    std::size_t data = 0, compressed = 0;
    for (unsigned i = 0; i < count && at + 46 <= zip.size(); ++i) {
        const unsigned nameLength = le16(&zip[at + 28]);
        const std::string name(reinterpret_cast<const char*>(&zip[at + 46]), nameLength);
        if (name == member) {
            const std::size_t local = le32(&zip[at + 42]);
            compressed = le32(&zip[at + 20]);
            data = local + 30 + le16(&zip[local + 26]) + le16(&zip[local + 28]);
            break;
        }
        at += 46 + nameLength + le16(&zip[at + 30]) + le16(&zip[at + 32]);
    }
    if (data == 0 || data + compressed > zip.size()) return fail("member not found");

    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return fail("inflateInit2 failed");
    z.next_in = const_cast<unsigned char*>(&zip[data]);
    z.avail_in = static_cast<uInt>(compressed);
    std::vector<char> out(64 * 1024);
    std::uint64_t total = 0, cells = 0;
    int state = Z_OK;
    std::size_t carried = 0;  // "<" or "<c" left at the end of the previous piece
    while (state != Z_STREAM_END) {
        z.next_out = reinterpret_cast<unsigned char*>(out.data() + carried);
        z.avail_out = static_cast<uInt>(out.size() - carried);
        state = inflate(&z, Z_NO_FLUSH);
        if (state != Z_OK && state != Z_STREAM_END) return fail("damaged deflate data");
        const std::size_t produced = out.size() - carried - z.avail_out;
        total += produced;
        const char* p = out.data();
        const char* end = out.data() + carried + produced;
        while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p))))) {
            if (end - p < 3) break;
            if (p[1] == 'c' && p[2] == ' ') ++cells;
            ++p;
        }
        carried = p ? static_cast<std::size_t>(end - p) : 0;
        if (carried) std::memmove(out.data(), p, carried);
    }
    inflateEnd(&z);
    std::printf("%llu bytes, %llu cells\n", static_cast<unsigned long long>(total), static_cast<unsigned long long>(cells));
    return 0;
}
