// What a Windows DLL's file says about itself: its headers, exports and
// imports, read from the bytes without loading it; and its version resource.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace kelgif::test {

struct PeFile {
    uint16_t machine = 0;
    uint16_t characteristics = 0;
    uint32_t entryPoint = 0; // relative to the image base
    bool hasTlsDirectory = false;
    std::set<std::string> exports; // by name
    uint32_t exportedOrdinals = 0; // every entry of the export address table
    // Each imported DLL by the name the file gives, with its functions: names,
    // or "#n" for an import by ordinal.
    std::map<std::string, std::set<std::string>> imports;
};

// The file's description, or nullopt with a reason when it is not a PE image.
std::optional<PeFile> ReadPeFile(const std::filesystem::path &path, std::string *why = nullptr);

struct VersionResource {
    std::array<uint16_t, 4> fileVersion{}, productVersion{}; // the fixed part
    std::string fileVersionText, productVersionText;          // the string table
};

// The version resource through GetFileVersionInfo and VerQueryValue, as a host
// reads it; nullopt when the file has none.
std::optional<VersionResource> ReadVersionResource(const std::filesystem::path &path);

// Whether a resource gives 5.1.0.42 as the file and the product version, in
// its fixed part and in its string table.
testing::AssertionResult IsModuleVersion(const std::optional<VersionResource> &version);

} // namespace kelgif::test
