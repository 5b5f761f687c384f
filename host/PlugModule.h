// The plug-in module, loaded at run time by path as any host loads it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugin/PlugRecords.h"

namespace kelhost {

class PlugModule {
public:
    // Loads the module and finds its two exports; throws Failure.
    explicit PlugModule(const std::string &path);
    ~PlugModule();
    PlugModule(const PlugModule &) = delete;
    PlugModule &operator=(const PlugModule &) = delete;

    const std::string &path() const { return path_; }
    // A new instance on the stream, or null (see GetPlugStruct).
    PlugStruct *Open(PlugStream *stream, bool write) const { return getPlugStruct_(stream, write ? 1 : 0, 0); }

    struct Description {
        std::string fileType, pattern;
        std::vector<std::pair<int32_t, int32_t>> pairs;
        std::optional<std::array<uint32_t, 4>> version;
    };
    Description Describe() const;

    // How many of this thread's allocations the host heap has refused so
    // far, when the platform library keeps count (else always 0): a failure
    // after a refusal is a lack of memory, not a bad file.
    uint64_t HeapRefusals() const { return refusedBlocks_ != nullptr ? refusedBlocks_() : 0; }

private:
    std::string path_;
    void *library_ = nullptr;
    GetPlugInfoFn getPlugInfo_ = nullptr;
    GetPlugStructFn getPlugStruct_ = nullptr;
    uint64_t (*refusedBlocks_)() = nullptr;
};

// The module beside the running program, else the installed one; throws
// Failure when neither is there.
std::string DefaultModulePath();

// UTF-16 text up to its 0 code unit, as UTF-8.
std::string FromUtf16(const uint16_t *text, size_t units);

} // namespace kelhost
