#include "PlugModule.h"

#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <filesystem>
#include <link.h>
#include <memory>
#include <optional>
#include <sys/auxv.h>
#include <unistd.h>

#include "Failure.h"

namespace kelhost {
namespace {

using NoteHeader = ElfW(Nhdr);

struct NoteSearch {
    uintptr_t inside; // an address within the module's image
    std::optional<std::array<uint32_t, 4>> version;
};

bool Contains(const dl_phdr_info &object, uintptr_t address) {
    for (int i = 0; i < object.dlpi_phnum; ++i) {
        const auto &segment = object.dlpi_phdr[i];
        uintptr_t start = object.dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && address >= start && address - start < segment.p_memsz) return true;
    }
    return false;
}

std::optional<std::array<uint32_t, 4>> FindVersion(const uint8_t *notes, size_t size) {
    size_t at = 0;
    auto padded = [](size_t n) { return (n + 3) & ~size_t{3}; };
    while (at + sizeof(NoteHeader) <= size) {
        NoteHeader header;
        std::memcpy(&header, notes + at, sizeof header);
        size_t name = at + sizeof header, description = name + padded(header.n_namesz);
        if (description + header.n_descsz > size) break;
        if (header.n_type == PLUG_VERSION_NOTE_TYPE && header.n_namesz == sizeof PLUG_VERSION_NOTE_OWNER &&
            std::memcmp(notes + name, PLUG_VERSION_NOTE_OWNER, sizeof PLUG_VERSION_NOTE_OWNER) == 0 &&
            header.n_descsz == 16) {
            std::array<uint32_t, 4> version;
            std::memcpy(version.data(), notes + description, 16);
            return version;
        }
        at = description + padded(header.n_descsz);
    }
    return std::nullopt;
}

int VisitObject(dl_phdr_info *object, size_t, void *data) {
    auto &search = *static_cast<NoteSearch *>(data);
    if (!Contains(*object, search.inside)) return 0;
    for (int i = 0; i < object->dlpi_phnum && !search.version; ++i) {
        const auto &segment = object->dlpi_phdr[i];
        if (segment.p_type == PT_NOTE)
            search.version = FindVersion(reinterpret_cast<const uint8_t *>(object->dlpi_addr + segment.p_vaddr),
                                         segment.p_memsz);
    }
    return 1;
}

// POSIX guarantees that a symbol's address converts to a function pointer.
template <typename Function> Function Symbol(void *library, const char *name) {
    Function function = nullptr;
    void *address = dlsym(library, name);
    std::memcpy(&function, &address, sizeof function);
    return function;
}

// kelhost's own file, links resolved: from /proc, else (in a chroot without
// /proc, say) from the name it was started by. Never a guess at the current
// folder, where loading a kelGif.fll would run code that any folder can hold.
std::optional<std::filesystem::path> OwnFile() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return self;
    const char *started = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
    if (started == nullptr || *started == '\0') return std::nullopt;
    self = std::filesystem::canonical(started, error);
    if (error) return std::nullopt;
    return self;
}

// The loader's words for a module that does not load, said for someone who
// copied the module alone or named the wrong file.
std::string LoadFailure(const std::string &file, const std::string &loader) {
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(file, error);
    if (error) return error.message();
    if (std::filesystem::is_directory(status)) return "it is a folder";
    // "libkelPltfm.so: cannot open shared object file: ..." names what the
    // module needs, which is looked for beside it.
    constexpr std::string_view kMissing = ": cannot open shared object file";
    if (size_t at = loader.find(kMissing); at != std::string::npos && loader.compare(0, at, file) != 0)
        return "the library " + loader.substr(0, at) + " that it needs is not beside it (copy the two together)";
    std::string words = loader.rfind(file + ": ", 0) == 0 ? loader.substr(file.size() + 2) : loader;
    return "not a module file for this system (" + words + ")";
}

} // namespace

PlugModule::PlugModule(const std::string &path) : path_(path) {
    // A name without a slash would be searched for on the library path,
    // where another library of that name may be found: it names a file here.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    library_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) throw Failure("cannot load the module " + path + ": " + LoadFailure(file, dlerror()));
    getPlugInfo_ = Symbol<GetPlugInfoFn>(library_, "GetPlugInfo");
    getPlugStruct_ = Symbol<GetPlugStructFn>(library_, "GetPlugStruct");
    if (getPlugInfo_ == nullptr || getPlugStruct_ == nullptr) {
        dlclose(library_);
        throw Failure(path + " is not a plug-in module (no GetPlugInfo and GetPlugStruct)");
    }
    // The module's own platform library is among what the handle reaches.
    refusedBlocks_ = Symbol<uint64_t (*)()>(library_, "kelTestRefusedBlocks");
}

PlugModule::~PlugModule() { dlclose(library_); }

std::string FromUtf16(const uint16_t *text, size_t units) {
    std::string out;
    for (size_t i = 0; i < units && text[i] != 0; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

PlugModule::Description PlugModule::Describe() const {
    Description description;
    PlugInfo info{};
    info.size = static_cast<int32_t>(sizeof info);
    getPlugInfo_(&info);
    description.fileType = FromUtf16(info.fileType, PLUG_TEXT_UNITS);
    description.pattern = FromUtf16(info.pattern, PLUG_TEXT_UNITS);

    // QueryPairs sits in every instance's table; a write instance without a
    // stream is the cheapest way to reach it.
    if (PlugStruct *instance = Open(nullptr, true)) {
        int32_t count = instance->queryPairs(0, nullptr);
        std::vector<int32_t> values(static_cast<size_t>(std::max(count, 0)) * 2);
        if (count > 0) instance->queryPairs(count, values.data());
        for (size_t i = 0; i + 1 < values.size(); i += 2) description.pairs.emplace_back(values[i], values[i + 1]);
        instance->close(instance);
    }

    NoteSearch search{reinterpret_cast<uintptr_t>(dlsym(library_, "GetPlugInfo")), std::nullopt};
    dl_iterate_phdr(VisitObject, &search);
    description.version = search.version;
    return description;
}

std::string DefaultModulePath() {
    std::error_code error;
    std::optional<std::filesystem::path> self = OwnFile();
    if (!self)
        throw Failure("cannot find the module: kelhost cannot tell which folder it lies in (no /proc/self/exe); "
                      "--module PATH names one");
    std::filesystem::path folder = self->parent_path();
    std::filesystem::path beside = folder / "kelGif.fll";
    if (std::filesystem::exists(beside, error)) return beside.string();
    std::filesystem::path installed = (folder / KELHOST_INSTALLED_MODULE_DIR / "kelGif.fll").lexically_normal();
    if (std::filesystem::exists(installed, error)) return installed.string();
    // Naming only the last place looked in would hide the first.
    throw Failure("cannot find the module: no kelGif.fll beside kelhost (" + beside.string() + ") nor installed (" +
                  installed.string() + "); --module PATH names one");
}

} // namespace kelhost
