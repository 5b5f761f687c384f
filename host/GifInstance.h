// One module instance for the length of a scope: Close runs however the
// scope ends. Messages name what failed with the module's error code.
#pragma once

#include <string>

#include "Failure.h"
#include "plugin/PlugRecords.h"

namespace kelhost {

class GifInstance {
public:
    explicit GifInstance(PlugStruct *instance) : instance_(instance) {}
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
    // The module's code is left out when it stored none: the host found the fault.
    [[noreturn]] void Fail(const std::string &what) const {
        int32_t code = instance_->getError(instance_);
        throw Failure(code == PLUG_ERROR_NONE ? what : what + " (error " + std::to_string(code) + ")");
    }

private:
    PlugStruct *instance_;
};

} // namespace kelhost
