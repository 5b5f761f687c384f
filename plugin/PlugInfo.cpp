// GetPlugInfo: the module's constant description of what it handles.
#include "platform/KelPlatform.h"
#include "plugin/ModuleExport.h"
#include "plugin/PlugRecords.h"
#include "plugin/SizeFirstCopy.h"

namespace {

// N counts the literal's terminating zero, so the copy is terminated too; a text too long for the
// field fails to compile.
template <size_t N>
constexpr void PutText(uint16_t (&field)[PLUG_TEXT_UNITS], const char16_t (&text)[N]) {
    static_assert(N <= PLUG_TEXT_UNITS);
    for (size_t i = 0; i < N; ++i) field[i] = static_cast<uint16_t>(text[i]);
}

constexpr PlugInfo MakePlugInfo() {
    // The braces zero the whole record, so the units after each text's terminator are 0.
    PlugInfo info{};
    info.size = PLUG_INFO_SIZE;
    constexpr int32_t values[9] = {1, 4, 1, 1, 1, 1, 0, 1, 1};
    for (int i = 0; i < 9; ++i) info.values[i] = values[i];
    PutText(info.fileType, u"Gif(*.GIF)");
    PutText(info.pattern, u"*.GIF");
    return info;
}

// Built at compile time, so GetPlugInfo depends on no start-up code.
constexpr PlugInfo kPlugInfo = MakePlugInfo();

} // namespace

KELGIF_EXPORT int32_t PLUG_CALL GetPlugInfo(PlugInfo *record) {
    kelgif::CopySizeFirst(record, &kPlugInfo, PLUG_INFO_SIZE);
    return 1;
}
