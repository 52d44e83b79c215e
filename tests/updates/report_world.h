// A fresh simulated world for the report tests, with the environment the anonymiser reads under the
// test's control (nothing of the host's own environment).
#pragma once

#include <map>
#include <string>

#include "store/store_world.h"
#include "updates/report.h"

namespace corvane::test {

class ReportWorld : public StoreWorld {
protected:
    void SetUp() override {
        StoreWorld::SetUp();
        set_environment({});
        reports.crash_note_path = "C:\\Users\\user\\AppData\\Roaming\\Tessaly\\crash_note.json";
        reports.version = "1.14.0";
    }

    // Replaces the whole environment of the world.
    static void set_environment(const std::map<std::string, std::string>& vars) {
        platform::sim::with_world([&](platform::sim::World& w) {
            w.environment.clear();
            for (const auto& [name, value] : vars) {
                std::string upper;
                for (char c : name)
                    upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
                w.environment[upper] = {name, value};
            }
        });
    }

    updates::ReportState reports;
};

}  // namespace corvane::test
