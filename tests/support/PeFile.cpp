/*
 * Describes a PE32 file from its bytes, and reads a version resource through the Windows API.
 * Parse() checks the DOS and NT headers, then gives Image the section table, which ReadExports()
 * and ReadImports() need to turn relative addresses into file offsets. Both fill the same PeFile
 * and return false at the first address they cannot read, and the partly filled result is then
 * dropped. The version functions share none of this state.
 */
#include "PeFile.h"

#include <cstring>
#include <vector>

#include <windows.h>

#include "Files.h"

namespace kelgif::test {

namespace {

// The file's bytes with the image's relative addresses mapped through the
// section table; every read is bounds-checked, so a damaged file gives
// nullopt rather than a crash.
class Image {
public:
    explicit Image(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    template <typename T> std::optional<T> At(size_t offset) const {
        // The offset is compared first, so the subtraction cannot wrap; offset + sizeof(T) could.
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return std::nullopt;
        T value;
        // Copied because a structure may lie at any offset in the file, aligned for T or not.
        std::memcpy(&value, bytes_.data() + offset, sizeof value);
        return value;
    }

    void SetSections(size_t first, uint16_t count) {
        for (uint16_t i = 0; i < count; ++i)
            if (auto section = At<IMAGE_SECTION_HEADER>(first + i * sizeof(IMAGE_SECTION_HEADER)))
                sections_.push_back(*section);
    }

    // Finds the section that holds the address and moves it by that section's place in the file:
    // with VirtualAddress 0x2000 and PointerToRawData 0x400, address 0x2010 gives 0x410. Before
    // SetSections() has run there is nothing to search and the answer is nullopt.
    std::optional<size_t> Offset(uint32_t rva) const {
        for (const auto &section : sections_) {
            // Either size may be the larger: raw data is padded to the file alignment, while
            // VirtualSize may count zeroed memory that the file does not store.
            uint32_t size = std::max(section.Misc.VirtualSize, section.SizeOfRawData);
            if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size)
                return section.PointerToRawData + (rva - section.VirtualAddress);
        }
        return std::nullopt;
    }

    template <typename T> std::optional<T> AtRva(uint32_t rva) const {
        auto offset = Offset(rva);
        return offset ? At<T>(*offset) : std::nullopt;
    }

    // Text counts only if its terminating zero is in the file; a string cut off by the end gives
    // nullopt.
    std::optional<std::string> TextAtRva(uint32_t rva) const {
        auto offset = Offset(rva);
        if (!offset) return std::nullopt;
        std::string text;
        for (size_t i = *offset; i < bytes_.size(); ++i) {
            if (bytes_[i] == 0) return text;
            text.push_back(static_cast<char>(bytes_[i]));
        }
        return std::nullopt;
    }

private:
    std::vector<uint8_t> bytes_;
    std::vector<IMAGE_SECTION_HEADER> sections_;
};

// An address of 0 means that the image exports nothing, which is a success. The function count
// includes exports without a name, so it may exceed the size of the name set.
bool ReadExports(const Image &image, const IMAGE_DATA_DIRECTORY &entry, PeFile &file) {
    if (entry.VirtualAddress == 0) return true;
    auto directory = image.AtRva<IMAGE_EXPORT_DIRECTORY>(entry.VirtualAddress);
    if (!directory) return false;
    file.exportedOrdinals = directory->NumberOfFunctions;
    for (DWORD i = 0; i < directory->NumberOfNames; ++i) {
        auto nameRva = image.AtRva<uint32_t>(directory->AddressOfNames + i * 4);
        auto name = nameRva ? image.TextAtRva(*nameRva) : std::nullopt;
        if (!name) return false;
        file.exports.insert(*name);
    }
    return true;
}

// Walks two nested lists, each ended by a zero entry rather than a count: descriptors up to one
// without a name, and 32-bit thunks up to a zero. A list that runs out of mapped bytes first fails
// the read.
bool ReadImports(const Image &image, const IMAGE_DATA_DIRECTORY &entry, PeFile &file) {
    if (entry.VirtualAddress == 0) return true;
    for (uint32_t at = entry.VirtualAddress;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        auto descriptor = image.AtRva<IMAGE_IMPORT_DESCRIPTOR>(at);
        if (!descriptor) return false;
        if (descriptor->Name == 0) return true;
        auto library = image.TextAtRva(descriptor->Name);
        if (!library) return false;
        // Makes the entry even if no function follows, and merges descriptors that name the same
        // DLL.
        auto &functions = file.imports[*library];
        // The original thunks keep the names even where binding has overwritten the others with
        // addresses; some linkers leave them out, hence the fallback.
        uint32_t thunks = descriptor->OriginalFirstThunk != 0 ? descriptor->OriginalFirstThunk : descriptor->FirstThunk;
        for (;; thunks += 4) {
            auto thunk = image.AtRva<uint32_t>(thunks);
            if (!thunk) return false;
            if (*thunk == 0) break;
            // With the top bit set the low 16 bits are the ordinal: 0x80000011 becomes "#17".
            if (*thunk & IMAGE_ORDINAL_FLAG32) {
                // Appended rather than "#" + ..., which GCC 12 at -O3 takes for an overlapping copy.
                std::string ordinal(1, '#');
                functions.insert(ordinal.append(std::to_string(*thunk & 0xFFFF)));
                continue;
            }
            // The thunk points at a two-byte hint, and the name follows it.
            auto name = image.TextAtRva(*thunk + offsetof(IMAGE_IMPORT_BY_NAME, Name));
            if (!name) return false;
            functions.insert(*name);
        }
    }
}

std::optional<PeFile> Parse(Image &image, std::string &why) {
    auto dos = image.At<IMAGE_DOS_HEADER>(0);
    // The comma operator sets the reason first and then returns nullopt; the later checks do the
    // same.
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return why = "no MZ header", std::nullopt;
    // A negative e_lfanew converts to a huge size_t, which At() rejects.
    auto headers = image.At<IMAGE_NT_HEADERS32>(dos->e_lfanew);
    if (!headers || headers->Signature != IMAGE_NT_SIGNATURE) return why = "no PE header", std::nullopt;
    if (headers->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return why = "not a PE32 image", std::nullopt;
    // The section table starts where the optional header ends by its declared size, which need not
    // be the structure's. This must come before the directories are read, since their addresses
    // are resolved through it.
    image.SetSections(dos->e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                          headers->FileHeader.SizeOfOptionalHeader,
                      headers->FileHeader.NumberOfSections);

    PeFile file;
    file.machine = headers->FileHeader.Machine;
    file.characteristics = headers->FileHeader.Characteristics;
    file.entryPoint = headers->OptionalHeader.AddressOfEntryPoint;
    const auto &directories = headers->OptionalHeader.DataDirectory;
    file.hasTlsDirectory = directories[IMAGE_DIRECTORY_ENTRY_TLS].VirtualAddress != 0;
    if (!ReadExports(image, directories[IMAGE_DIRECTORY_ENTRY_EXPORT], file) ||
        !ReadImports(image, directories[IMAGE_DIRECTORY_ENTRY_IMPORT], file))
        return why = "a damaged export or import directory", std::nullopt;
    return file;
}

} // namespace

std::optional<PeFile> ReadPeFile(const std::filesystem::path &path, std::string *why) {
    std::string reason;
    Image image(ReadFileBytes(path));
    std::optional<PeFile> file = Parse(image, reason);
    // The caller's string is left alone on success.
    if (!file && why != nullptr) *why = reason;
    return file;
}

std::optional<VersionResource> ReadVersionResource(const std::filesystem::path &path) {
    const std::wstring name = path.wstring();
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(name.c_str(), &ignored);
    if (size == 0) return std::nullopt;
    std::vector<uint8_t> data(size);
    if (!GetFileVersionInfoW(name.c_str(), 0, size, data.data())) return std::nullopt;

    void *found = nullptr;
    UINT length = 0;
    // The root block holds the fixed part. The pointers that VerQueryValueW gives lead into data,
    // which must outlive them.
    if (!VerQueryValueW(data.data(), L"\\", &found, &length) || length < sizeof(VS_FIXEDFILEINFO)) return std::nullopt;
    const auto *fixed = static_cast<const VS_FIXEDFILEINFO *>(found);
    if (fixed->dwSignature != VS_FFI_SIGNATURE) return std::nullopt;
    // Each DWORD holds two numbers, the high word first: 0x00050001 and 0x0000002A give 5, 1, 0,
    // 42.
    auto split = [](DWORD high, DWORD low) {
        return std::array<uint16_t, 4>{HIWORD(high), LOWORD(high), HIWORD(low), LOWORD(low)};
    };
    VersionResource version;
    version.fileVersion = split(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    version.productVersion = split(fixed->dwProductVersionMS, fixed->dwProductVersionLS);

    // The string table of the resource's first language and code page.
    struct Translation {
        WORD language, codePage;
    };
    // Without a translation the fixed part still counts, and both texts stay empty.
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &found, &length) || length < sizeof(Translation))
        return version;
    // Copied, because text() reuses found for its own queries.
    const auto translation = *static_cast<const Translation *>(found);
    auto text = [&](const wchar_t *key) {
        wchar_t query[64];
        // Language and code page are four hex digits each, so 0x0409 and 0x04B0 ask for
        // \StringFileInfo\040904b0\FileVersion. The longer key used here makes 39 characters,
        // which fits the buffer.
        swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translation.language, translation.codePage, key);
        std::string value;
        if (VerQueryValueW(data.data(), query, &found, &length))
            for (const wchar_t *c = static_cast<const wchar_t *>(found); *c != 0; ++c)
                value.push_back(static_cast<char>(*c));
        return value;
    };
    version.fileVersionText = text(L"FileVersion");
    version.productVersionText = text(L"ProductVersion");
    return version;
}

testing::AssertionResult IsModuleVersion(const std::optional<VersionResource> &version) {
    if (!version) return testing::AssertionFailure() << "no version resource";
    const std::array<uint16_t, 4> expected{5, 1, 0, 42};
    auto numbers = [](const std::array<uint16_t, 4> &v) {
        return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
               std::to_string(v[3]);
    };
    // The numbers are checked before the texts, so a failure here says nothing about the string
    // table.
    if (version->fileVersion != expected || version->productVersion != expected)
        return testing::AssertionFailure() << "fixed part: file " << numbers(version->fileVersion) << ", product "
                                           << numbers(version->productVersion);
    if (version->fileVersionText != "5.1.0.42" || version->productVersionText != "5.1.0.42")
        return testing::AssertionFailure() << "string table: FileVersion \"" << version->fileVersionText
                                           << "\", ProductVersion \"" << version->productVersionText << '"';
    return testing::AssertionSuccess();
}

} // namespace kelgif::test
