// Includes point downwards only: json <- text <- settings <- pure rule modules <- store <- subsystems <-
// shell, with the platform headers usable above json and the simulated desk only by simulated-only code.
// The layers come from the folders; the pure rule modules are found from the store's includes.
#include <gtest/gtest.h>

#include "support/support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;

struct SourceFile {
    std::string path;                   // relative to src/, with "/"
    std::vector<std::string> includes;  // the names in #include "..."
};

struct Offence {
    std::string file;
    std::string include;  // empty when the file itself has no layer
    std::string rule;
    bool operator==(const Offence& o) const { return file == o.file && include == o.include; }
};

enum class Layer { root, json, platform, text, settings, pure, store, subsystem, shell, main, none };

constexpr std::string_view kSubsystems[] = {
    "display", "window_profiles", "monitor_control", "window_tools", "automation", "desktop", "remote", "mcp",
    "ai",      "updates", "image"};

std::string_view folder_of(std::string_view path) {
    const auto slash = path.find('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

// "window_tools/splits.h" and "window_tools/splits.cpp" are one module.
std::string module_of(std::string_view path) {
    const auto dot = path.rfind('.');
    return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

bool is_subsystem(std::string_view folder) {
    return std::find(std::begin(kSubsystems), std::end(kSubsystems), folder) != std::end(kSubsystems);
}

// Simulated-only code: anything in a sim/ folder.
bool is_sim(std::string_view path) {
    return path.starts_with("sim/") || path.find("/sim/") != std::string_view::npos;
}

// A subsystem module is a pure rule module when a store file includes it, or another pure rule module does.
std::set<std::string> pure_rule_modules(const std::vector<SourceFile>& tree) {
    std::set<std::string> pure;
    std::vector<const SourceFile*> pending;
    for (const SourceFile& f : tree)
        if (folder_of(f.path) == "store") pending.push_back(&f);
    while (!pending.empty()) {
        const SourceFile* file = pending.back();
        pending.pop_back();
        for (const std::string& inc : file->includes) {
            if (!is_subsystem(folder_of(inc)) || !pure.insert(module_of(inc)).second) continue;
            for (const SourceFile& f : tree)
                if (module_of(f.path) == module_of(inc)) pending.push_back(&f);
        }
    }
    return pure;
}

Layer layer_of(std::string_view path, const std::set<std::string>& pure) {
    if (path == "main.cpp") return Layer::main;
    const std::string_view folder = folder_of(path);
    if (folder.empty()) return Layer::root;
    if (folder == "json") return Layer::json;
    if (folder == "platform") return Layer::platform;
    if (folder == "text") return Layer::text;
    if (folder == "settings") return Layer::settings;
    if (folder == "store") return Layer::store;
    if (folder == "shell") return Layer::shell;
    if (is_subsystem(folder)) return pure.contains(module_of(path)) ? Layer::pure : Layer::subsystem;
    return Layer::none;
}

struct LayerFacts {
    int rank;  // a file includes nothing of a higher rank
    const char* name;
};

// In the order of Layer.
constexpr LayerFacts kLayerFacts[] = {
    {-1, "a root header"},     {0, "json"},      {1, "platform"},    {2, "text"},      {3, "settings"},
    {4, "a pure rule module"}, {5, "the store"}, {6, "a subsystem"}, {7, "the shell"}, {8, "main.cpp"},
    {-1, "no layer"},
};

int rank_of(Layer layer) {
    return kLayerFacts[static_cast<int>(layer)].rank;
}

std::string name_of(Layer layer) {
    return kLayerFacts[static_cast<int>(layer)].name;
}

// The core that the fuzz targets link without the platform: json, text, settings, the pure rule modules
// and the store's repair (store/sanitize*); of the platform only its Unicode properties, which hold no
// state and which the text rules stand on.
bool in_core(std::string_view path, Layer layer) {
    if (path == "platform/unicode.h") return true;
    return layer == Layer::json || layer == Layer::text || layer == Layer::settings || layer == Layer::pure ||
           (layer == Layer::store && path.starts_with("store/sanitize"));
}

std::vector<Offence> check_layers(const std::vector<SourceFile>& tree) {
    const std::set<std::string> pure = pure_rule_modules(tree);
    std::set<std::string> on_json;  // root modules that include json
    for (const SourceFile& file : tree)
        if (layer_of(file.path, pure) == Layer::root)
            for (const std::string& inc : file.includes)
                if (layer_of(inc, pure) == Layer::json) on_json.insert(module_of(file.path));
    std::vector<Offence> offences;
    for (const SourceFile& file : tree) {
        const Layer from = layer_of(file.path, pure);
        if (from == Layer::none) {
            offences.push_back({file.path, "", "its folder has no layer: give the folder one in this test"});
            continue;
        }
        for (const std::string& inc : file.includes) {
            const Layer to = layer_of(inc, pure);
            auto offend = [&](std::string rule) { offences.push_back({file.path, inc, std::move(rule)}); };
            if (to == Layer::none) {
                offend("the included folder has no layer");
            } else if (to == Layer::root) {
                // result.h and its like serve every layer; a root module built on json values (the command
                // rows) serves every layer above json.
                if (from == Layer::json && on_json.contains(module_of(inc)))
                    offend("json may not include a root module that is built on json");
            } else if (from == Layer::root) {
                if (to != Layer::json) offend("a root module includes only root headers and json");
            } else if (is_sim(inc)) {
                if (!is_sim(file.path) && from != Layer::main)
                    offend("the simulated desk is for simulated-only code (sim/ folders) and main.cpp");
            } else if (to == Layer::platform ? from == Layer::json : rank_of(to) > rank_of(from)) {
                offend(name_of(from) + " may not include " + name_of(to) +
                       " (json <- text <- settings <- pure rule modules <- store <- subsystems <- shell; "
                       "platform above json)");
            } else if (in_core(file.path, from) && !in_core(inc, to)) {
                offend(name_of(from) +
                       " is part of the core (json, text, settings, pure rule modules, the "
                       "store's repair) and includes only the core");
            }
        }
    }
    return offences;
}

std::vector<std::string> includes_of(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::string_view l = line;
        l.remove_prefix(std::min(l.find_first_not_of(" \t"), l.size()));
        if (!l.starts_with('#')) continue;
        l.remove_prefix(1);
        l.remove_prefix(std::min(l.find_first_not_of(" \t"), l.size()));
        if (!l.starts_with("include")) continue;
        const auto open = l.find('"');
        const auto close = open == std::string_view::npos ? open : l.find('"', open + 1);
        if (close != std::string_view::npos) out.emplace_back(l.substr(open + 1, close - open - 1));
    }
    return out;
}

std::vector<SourceFile> source_tree() {
    const fs::path src = fs::path(corvane::test::source_dir()) / "src";
    std::vector<SourceFile> tree;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        tree.push_back({fs::relative(entry.path(), src).generic_string(), includes_of(entry.path())});
    }
    return tree;
}

std::string listed(const std::vector<Offence>& offences) {
    std::string all;
    for (const Offence& o : offences)
        all += "src/" + o.file + (o.include.empty() ? "" : ": #include \"" + o.include + "\"") + ": " +
               o.rule + "\n";
    return all;
}

TEST(Layers, SourceTreeIncludesDownwardsOnly) {
    const std::vector<SourceFile> tree = source_tree();
    ASSERT_GT(tree.size(), 100u);
    const std::vector<Offence> offences = check_layers(tree);
    EXPECT_TRUE(offences.empty()) << listed(offences);
}

TEST(Layers, PlantedIncludesAreCaught) {
    struct Case {
        const char* what;
        std::vector<SourceFile> tree;
        std::vector<Offence> expected;
    };
    const Case cases[] = {
        {"settings reaching up to the store",
         {{"settings/settings.h", {"json/value.h", "store/sanitize.h"}}, {"store/sanitize.h", {}}},
         {{"settings/settings.h", "store/sanitize.h", ""}}},
        {"json reaching text and the platform",
         {{"json/reader.cpp", {"text/unicode.h", "platform/fs.h", "result.h"}}},
         {{"json/reader.cpp", "text/unicode.h", ""}, {"json/reader.cpp", "platform/fs.h", ""}}},
        {"the store reaching the shell",
         {{"store/state.cpp", {"shell/tray.h"}}},
         {{"store/state.cpp", "shell/tray.h", ""}}},
        {"a pure rule module calling the platform, directly and through a module it includes",
         {{"store/sanitize_zones.cpp", {"window_tools/splits.h"}},
          {"window_tools/splits.h", {"settings/zones.h"}},
          {"window_tools/splits.cpp", {"window_tools/splits.h", "window_tools/grid.h", "platform/windows.h"}},
          {"window_tools/grid.h", {"display/monitors.h"}},
          {"display/monitors.h", {"platform/monitors.h", "store/state.h"}}},
         {{"window_tools/splits.cpp", "platform/windows.h", ""},
          {"display/monitors.h", "platform/monitors.h", ""},
          {"display/monitors.h", "store/state.h", ""}}},
        {"subsystems use the platform, the store and each other, not the shell",
         {{"display/apply.cpp",
           {"platform/display_config.h", "store/state.h", "window_tools/snap.h", "shell/tray.h"}},
          {"window_tools/snap.h", {"display/apply.h"}}},
         {{"display/apply.cpp", "shell/tray.h", ""}}},
        {"the core stays off the platform and the rest of the store",
         {{"text/redaction.cpp", {"platform/env.h"}},
          {"store/sanitize_text.cpp", {"store/logging.h", "store/sanitize_text.h"}},
          {"store/backup.cpp", {"store/logging.h", "platform/fs.h"}}},
         {{"text/redaction.cpp", "platform/env.h", ""}, {"store/sanitize_text.cpp", "store/logging.h", ""}}},
        {"the simulated desk only for sim code and main.cpp",
         {{"shell/lib.cpp", {"platform/sim/world.h"}},
          {"shell/sim/desk_glue.cpp", {"platform/sim/world.h"}},
          {"platform/sim/desk.cpp", {"platform/sim/world.h", "json/reader.h", "text/unicode.h"}},
          {"main.cpp", {"platform/sim/world.h", "shell/lib.h"}}},
         {{"shell/lib.cpp", "platform/sim/world.h", ""}, {"platform/sim/desk.cpp", "text/unicode.h", ""}}},
        {"folders without a layer and root headers",
         {{"widgets/button.cpp", {"json/value.h"}},
          {"result.h", {"text/unicode.h"}},
          {"command_row.h", {"json/value.h", "result.h"}},
          {"json/value.cpp", {"result.h", "command_row.h"}},
          {"shell/tray.cpp", {"result.h", "command_row.h", "gadgets/x.h"}}},
         {{"widgets/button.cpp", "", ""},
          {"result.h", "text/unicode.h", ""},
          {"json/value.cpp", "command_row.h", ""},
          {"shell/tray.cpp", "gadgets/x.h", ""}}},
        {"simulated-only shell code stays behind main.cpp",
         {{"shell/lib.cpp", {"shell/sim/control_routes.h"}},
          {"shell/sim/control_routes.cpp", {"shell/sim/control_routes.h", "platform/sim/control.h"}},
          {"main.cpp", {"shell/sim/control_routes.h"}}},
         {{"shell/lib.cpp", "shell/sim/control_routes.h", ""}}},
    };
    for (const Case& c : cases) {
        const std::vector<Offence> found = check_layers(c.tree);
        EXPECT_EQ(found, c.expected) << c.what << ":\n" << listed(found);
    }
}

}  // namespace
}  // namespace corvane
