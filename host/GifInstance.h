// One module instance for the length of a scope: Close runs however the
// scope ends. Messages name what failed with the module's error code, and a
// failure after the host heap refused memory is reported as such.
#pragma once

#include <string>

#include "Failure.h"
#include "PlugModule.h"
#include "plugin/PlugRecords.h"

namespace kelhost {

class GifInstance {
public:
    GifInstance(const PlugModule &module, PlugStruct *instance, uint64_t refusalsBefore)
        : module_(module), instance_(instance), refusalsBefore_(refusalsBefore) {}
    ~GifInstance() {
        if (instance_ != nullptr) instance_->close(instance_);
    }
    GifInstance(const GifInstance &) = delete;
    GifInstance &operator=(const GifInstance &) = delete;

    PlugStruct *operator->() const { return instance_; }
    PlugStruct *get() const { return instance_; }
    // Closes now; the module finishes a written image here.
    void Close() {
        PlugStruct *instance = instance_;
        instance_ = nullptr;
        instance->close(instance);
    }
    // The module's code is given when it stored one, else the code of the
    // operation that the host found to have failed, if any.
    [[noreturn]] void Fail(const std::string &what, int32_t operationCode = PLUG_ERROR_NONE) const {
        if (module_.HeapRefusals() != refusalsBefore_) throw Failure("out of memory");
        int32_t code = instance_->getError(instance_);
        if (code == PLUG_ERROR_NONE) code = operationCode;
        throw Failure(code == PLUG_ERROR_NONE ? what : what + " (error " + std::to_string(code) + ")");
    }

private:
    const PlugModule &module_;
    PlugStruct *instance_;
    uint64_t refusalsBefore_;
};

// A new instance on the stream; throws Failure when the module gives none
// because the heap refused, else returns null as the module did.
inline PlugStruct *OpenInstance(const PlugModule &module, PlugStream *stream, bool write, uint64_t &refusalsBefore) {
    refusalsBefore = module.HeapRefusals();
    PlugStruct *instance = module.Open(stream, write);
    if (instance == nullptr && module.HeapRefusals() != refusalsBefore) throw Failure("out of memory");
    return instance;
}

} // namespace kelhost
