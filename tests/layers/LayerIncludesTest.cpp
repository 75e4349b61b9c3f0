// Every layer folder includes headers only of itself and of the layers layers.txt lets it use.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SourceTree.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct Layers {
    std::vector<std::string> order;                     // lowest first
    std::map<std::string, std::set<std::string>> uses;  // layer -> layers it may include
};

Layers ReadLayers(const fs::path& file) {
    Layers layers;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, used;
        words >> name;
        if (name.empty()) continue;
        layers.order.push_back(name);
        layers.uses[name];
        while (words >> used) layers.uses[name].insert(used);
    }
    return layers;
}

// Folders outside the layers that production code must never include.
const std::set<std::string> kNeverIncluded = {"tests", "support", "peers", "tools", "examples"};

// One line per include that the file's layer may not use: "file: includes \"header\" (...)".
// When included is given, it receives for each layer the other layers its files include.
std::vector<std::string> FindViolations(const fs::path& root, const Layers& layers,
                                        std::map<std::string, std::set<std::string>>* included = nullptr) {
    static const std::regex include(R"re(^\s*#\s*include\s*"([A-Za-z0-9_]+)/([^"]*)")re");
    const std::set<std::string> known(layers.order.begin(), layers.order.end());
    std::vector<std::string> found;
    for (const std::string& layer : layers.order) {
        sourcetree::ForEachLine(root / layer, [&](const fs::path& file, int, const std::string& line) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) return;
            const std::string target = m[1];
            if (included && known.count(target) && target != layer) (*included)[layer].insert(target);
            std::string why;
            if (kNeverIncluded.count(target)) {
                why = "production code never uses " + target + "/";
            } else if (known.count(target) && target != layer && !layers.uses.at(layer).count(target)) {
                const auto pos = [&](const std::string& l) {
                    return std::find(layers.order.begin(), layers.order.end(), l) - layers.order.begin();
                };
                why = pos(target) > pos(layer) ? target + " is a layer above " + layer
                                               : layer + " does not list " + target + " in layers.txt";
            }
            if (!why.empty()) {
                found.push_back(fs::relative(file, root).string() + ": includes \"" + target + "/" +
                                std::string(m[2]) + "\" (" + why + ")");
            }
        });
    }
    std::sort(found.begin(), found.end());
    return found;
}

using sourcetree::Joined;

TEST(LayerIncludesTest, NoFileOfTheTreeReachesAboveItsLayer) {
    const fs::path root = NORVABANK_TREE_ROOT;
    const Layers layers = ReadLayers(root / "layers.txt");
    ASSERT_GE(layers.order.size(), 7u);
    EXPECT_EQ("platform", layers.order.front());
    EXPECT_EQ("library", layers.order.back());
    std::map<std::string, std::set<std::string>> included;
    const std::vector<std::string> violations = FindViolations(root, layers, &included);
    EXPECT_TRUE(violations.empty()) << Joined(violations);
    // The build links exactly the listed layers: a layer listed but never included is a stale link.
    for (const std::string& layer : layers.order) {
        for (const std::string& used : layers.uses.at(layer)) {
            EXPECT_TRUE(included[layer].count(used))
                << "layers.txt: " << layer << " lists " << used << ", but no file of " << layer << " includes it";
        }
    }
}

TEST(LayerIncludesTest, EveryUsedLayerStandsBelow) {
    const Layers layers = ReadLayers(fs::path(NORVABANK_TREE_ROOT) / "layers.txt");
    std::set<std::string> below;
    for (const std::string& layer : layers.order) {
        for (const std::string& used : layers.uses.at(layer)) EXPECT_TRUE(below.count(used)) << layer << " uses " << used;
        below.insert(layer);
    }
}

// A small tree with one fault of each kind, so the check is seen to name file and header.
TEST(LayerIncludesTest, NamesTheFileAndTheHeaderOfEachFault) {
    testsupport::ScopedTempDir tmp("layers");
    const fs::path root = tmp.Path();
    testsupport::WriteFileBytes((root / "layers.txt").string(),
                                "# lowest first\nlow\nmid low\ntop mid low\n");
    fs::create_directories(root / "low");
    fs::create_directories(root / "mid/sub");
    fs::create_directories(root / "top");
    testsupport::WriteFileBytes((root / "low/A.cpp").string(), "#include \"low/A.h\"\n#include \"mid/B.h\"\n");
    testsupport::WriteFileBytes((root / "mid/sub/B.h").string(),
                                "#pragma once\n#include <top/X.h>\n  #  include \"top/C.h\"\n#include \"low/A.h\"\n");
    testsupport::WriteFileBytes((root / "mid/B.cpp").string(), "#include \"support/TestSupport.h\"\n");
    testsupport::WriteFileBytes((root / "top/C.cpp").string(), "#include \"mid/B.h\"\n#include \"norvabank.h\"\n");
    testsupport::WriteFileBytes((root / "top/notes.txt").string(), "#include \"top/C.h\"\n");

    const std::vector<std::string> expected = {
        "low/A.cpp: includes \"mid/B.h\" (mid is a layer above low)",
        "mid/B.cpp: includes \"support/TestSupport.h\" (production code never uses support/)",
        "mid/sub/B.h: includes \"top/C.h\" (top is a layer above mid)",
    };
    EXPECT_EQ(expected, FindViolations(root, ReadLayers(root / "layers.txt")));

    // A layer listed but not named as used is refused too, even when it stands below.
    testsupport::WriteFileBytes((root / "layers.txt").string(), "low\nmid low\ntop mid\n");
    testsupport::WriteFileBytes((root / "top/C.cpp").string(), "#include \"low/A.h\"\n");
    const std::vector<std::string> found = FindViolations(root, ReadLayers(root / "layers.txt"));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ("top/C.cpp: includes \"low/A.h\" (top does not list low in layers.txt)", found.back());
}

}  // namespace
