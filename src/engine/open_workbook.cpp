#include "errors.h"
#include "workbook_reader.h"
#include "xls/xls_reader.h"
#include "xlsx/xlsx_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace carrowind::engine {

namespace {

constexpr std::array<unsigned char, 4> kZipLocalHeader{'P', 'K', 3, 4};
constexpr std::array<unsigned char, 4> kZipEmptyArchive{'P', 'K', 5, 6};
constexpr std::array<unsigned char, 8> kCompoundFile{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool startsWith(const std::vector<unsigned char>& head, const auto& magic) {
    return head.size() >= magic.size() && std::equal(magic.begin(), magic.end(), head.begin());
}

// An encrypted OOXML workbook is a compound file whose directory names the streams
// "EncryptionInfo" and "EncryptedPackage". Directory entry names are UTF-16LE.
bool holdsUtf16Name(std::ifstream& file, std::string_view name) {
    std::string needle;
    for (char c : name) {
        needle += c;
        needle += '\0';
    }
    file.clear();
    file.seekg(0);
    std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return data.find(needle) != std::string::npos;
}

}  // namespace

std::unique_ptr<WorkbookReader> openWorkbook(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw FileAccessError("The path names a folder, not a workbook", path.string());
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw FileAccessError(std::string("Could not open the file: ") + std::strerror(errno), path.string());
    std::vector<unsigned char> head(8);
    file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(file.gcount()));

    if (startsWith(head, kZipLocalHeader) || startsWith(head, kZipEmptyArchive)) {
        file.close();
        return openXlsxWorkbook(path);
    }
    if (startsWith(head, kCompoundFile)) {
        if (holdsUtf16Name(file, "EncryptedPackage") || holdsUtf16Name(file, "EncryptionInfo"))
            throw PasswordProtected("The workbook is password-protected", path.string());
        file.close();
        return openXlsWorkbook(path);
    }
    // A bare BIFF stream: a BOF record (Excel 2.x-4.x, or a generator's BIFF5/8 without a container).
    if (head.size() >= 4 && (head[0] == 0x09 && (head[1] == 0x00 || head[1] == 0x02 || head[1] == 0x04 ||
                                                 head[1] == 0x08)) && head[3] == 0x00 && head[2] >= 4 && head[2] <= 20) {
        file.close();
        return openXlsWorkbook(path);
    }
    if (head.empty()) throw UnsupportedFormat("The file is empty, not a workbook", path.string());
    throw UnsupportedFormat("The file is not a workbook in a supported format", path.string());
}

}  // namespace carrowind::engine
