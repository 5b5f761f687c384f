#include "SampleGifs.h"

#include <filesystem>

#include "support/Files.h"

namespace kelgif::test {

namespace {

constexpr uintmax_t kLargestCorpusFile = 5000;

struct Recipe {
    const char *name;
    const char *command; // %s stands for the output file
};

const Recipe kRecipes[] = {
    {"gradient-4-colours", "convert -size 16x12 gradient:red-blue -colors 4 %s"},
    {"plasma-interlaced", "convert -size 23x17 plasma:fractal -seed 7 -colors 200 -interlace GIF %s"},
    {"transparent-two-frames", "convert -size 9x7 xc:none -fill black -draw 'point 3,3' -size 9x7 xc:blue -loop 0 %s"},
    {"comment-loop", "convert -size 30x5 gradient: -colors 8 gif:- | gifsicle --comment made-here --loopcount=3 -o %s"},
};

std::string Substitute(std::string command, const std::string &file) {
    command.replace(command.find("%s"), 2, "'" + file + "'");
    return command;
}

} // namespace

std::vector<SampleGif> SampleGifs() {
    std::vector<SampleGif> samples;
    if (HaveProgram("convert") && HaveProgram("gifsicle")) {
        TempFolder folder;
        for (const Recipe &recipe : kRecipes) {
            std::string file = (folder.path() / recipe.name).string() + ".gif";
            if (RunCommand(Substitute(recipe.command, file) + " 2>/dev/null") == 0 && std::filesystem::exists(file))
                samples.push_back({recipe.name, ReadFileBytes(file)});
        }
    }
    for (const auto &path : CorpusFiles())
        if (std::filesystem::file_size(path) <= kLargestCorpusFile)
            samples.push_back({path.filename().string(), ReadFileBytes(path)});
    return samples;
}

} // namespace kelgif::test
