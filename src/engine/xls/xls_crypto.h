#pragma once
// Workbook streams protected by FILEPASS: XOR obfuscation, RC4, and RC4 CryptoAPI.
//
// Excel opens a workbook encrypted with its built-in password ("VelvetSweatshop", what it uses
// for workbooks that are only write-protected) without asking; so do we. Any other password
// is a PasswordProtected failure: the engine never asks for one.

#include <cstddef>
#include <span>
#include <string>

namespace carrowind::engine::xls {

// Decrypts `stream` in place from the record after the FILEPASS record at `filePassOffset`
// (the offset of its header) to the end. `filePass` is that record's data. Throws
// PasswordProtected when the default password does not open it or the method is unknown,
// CorruptWorkbook when the FILEPASS record is malformed.
void decryptWorkbookStream(std::string& stream, std::size_t filePassOffset, std::span<const unsigned char> filePass,
                           bool biff8, const std::string& where);

}  // namespace carrowind::engine::xls
