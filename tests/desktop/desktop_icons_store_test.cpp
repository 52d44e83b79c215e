/*
 * Tests the layout store: parsing the JSON document strictly, normalising it into a canonical
 * Store, writing its exact file text, and the cached, file-backed store reached through
 * lock_icon_store, ensure_icon_store and save_icon_store. The file is read at most once per run
 * and saved only on request. A damaged or oversized file is moved to a .bak copy, a file that
 * cannot be read yet is retried on the simulated clock and is not overwritten, and a save that
 * would exceed the reader's limit is refused. Each parsed row is also checked to be stable under a
 * second normalisation and a write-and-read round trip.
 */
#include "desktop/desktop_icons.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <thread>

#include "icons_world.h"

namespace corvane::desktop {
namespace {

using test::kIconsData;
using test::kIconsFile;

// Reads and normalises a document; none when the reader refuses it.
std::optional<Store> loaded(std::string_view text) {
    auto s = read_icon_store_text(text);
    if (!s) return std::nullopt;
    normalize_icon_store(*s);
    return *s;
}

// Builds one layout object in the object form, for assembling larger documents.
std::string layout_text(std::string_view name, std::string_view topology = "", std::string_view icons = "[]") {
    return fmt::format(R"({{"name":"{}","topology":"{}","icons":{}}})", name, topology, icons);
}

TEST(IconStoreReading, DocumentsTheReaderRefuses) {
    // Each row must be refused by the reader as a whole, before any normalising. The rows cover
    // numbers outside the integer ranges, a seventh element in the array form of the store, an
    // extra element in the array form of a layout, trailing text and nesting 200 levels deep.
    const std::string rows[] = {
        "\xEF\xBB\xBF{}",                      // byte-order mark
        "null", "1", "\"x\"", "true",         // not an object or array
        R"({"keep":"yes"})",                   // wrong type
        R"({"lockLayout":null})",              // null refused
        R"({"lock":true,"lock":false})",       // repeated key
        R"({"version":-1})", R"({"version":1.0})", R"({"version":1e1})", R"({"version":4294967296})",
        R"([1,true,false,"",[],[],7])",        // seventh element
        R"({"layouts":[{"icons":[{"dx":2147483648}]}]})",
        R"({"layouts":[{"monitors":[{"w":null}]}]})",
        R"({"layouts":[["a","b","c",[],[],1]]})",
        "{} x",
        std::string(200, '[') + std::string(200, ']'),
        "{\"lockLayout\":\"\xFF\"}",
    };
    for (const std::string& text : rows)
        EXPECT_FALSE(read_icon_store_text(text).has_value()) << text;
}

TEST(IconStoreReading, DocumentsAndTheirNormalForm) {
    struct Row {
        std::string text;
        std::function<void(const Store&)> check;
    };
    // The five icons test an empty key, a repeated key, a monitor id of 201 bytes and a control
    // character in a label.
    const std::string five_icons = R"([{"key":"a"},{"key":""},{"key":"a","dx":9},{"key":"b","mon":")" +
                                   std::string(201, 'm') + R"("},{"key":"c","label":"x\u0007y"}])";
    std::string many_layouts = "[";
    for (int i = 0; i < 25; ++i)
        many_layouts += (i ? "," : "") + layout_text(fmt::format("L{}", i));
    many_layouts += "]";
    // Each document is read, then normalised, then checked. A row only needs to name the fields
    // its rule touches.
    const Row rows[] = {
        {"{}", [](const Store& s) { EXPECT_EQ(s, Store{}); }},
        {R"( {"version":7,"extra":{"deep":[1,2]}} )", [](const Store& s) { EXPECT_EQ(s.version, 1u); }},
        {"[1,true]", [](const Store& s) { EXPECT_TRUE(s.keep); EXPECT_TRUE(s.layouts.empty()); }},
        {R"({"lock":true,"lockLayout":""})", [](const Store& s) { EXPECT_FALSE(s.lock); }},
        {R"({"lock":true,"lockLayout":" work ","layouts":[)" + layout_text("Work") + "]}",
         [](const Store& s) { EXPECT_TRUE(s.lock); EXPECT_EQ(s.lockLayout, "Work"); }},
        {R"({"lock":true,"lockLayout":"play","layouts":[)" + layout_text("Work") + "]}",
         [](const Store& s) { EXPECT_FALSE(s.lock); EXPECT_EQ(s.lockLayout, ""); }},
        {R"({"layouts":[)" + layout_text("Work") + "," + layout_text("WORK") + "," + layout_text("Straße") + "," +
             layout_text("STRASSE") + "," + layout_text("   ") + "]}",
         [](const Store& s) {
             // "Work" and "WORK" count as the same name and the first is kept. "Straße" and
             // "STRASSE" are kept as two names. The name of spaces only is dropped.
             ASSERT_EQ(s.layouts.size(), 3u);
             EXPECT_EQ(s.layouts[0].name, "Work");
             EXPECT_EQ(s.layouts[1].name, "Straße");
             EXPECT_EQ(s.layouts[2].name, "STRASSE");
         }},
        {R"({"layouts":)" + many_layouts + "}",
         [](const Store& s) { ASSERT_EQ(s.layouts.size(), 20u); EXPECT_EQ(s.layouts.back().name, "L19"); }},
        {R"({"auto":[)" + layout_text("", "t1", R"([{"key":"first"}])") + "," + layout_text("", "t1") + "," +
             layout_text("", "") + "]}",
         [](const Store& s) {
             // Remembered layouts keep the first of each topology and drop the one with an empty
             // topology.
             ASSERT_EQ(s.automatic.size(), 1u);
             EXPECT_EQ(s.automatic[0].icons.size(), 1u);
         }},
        {R"({"layouts":[{"name":"  A\u0001b  ","createdAt":" t\u0002 ","icons":)" + five_icons + "}]}",
         [](const Store& s) {
             ASSERT_EQ(s.layouts.size(), 1u);
             const IconLayout& l = s.layouts[0];
             // Names lose control characters and surrounding spaces. createdAt loses its control
             // character but keeps its spaces.
             EXPECT_EQ(l.name, "Ab");
             EXPECT_EQ(l.createdAt, " t ");
             ASSERT_EQ(l.icons.size(), 3u);
             EXPECT_EQ(l.icons[0].dx, 0) << "the first of two equal keys stays";
             EXPECT_EQ(l.icons[1].mon, "") << "a monitor id of 201 bytes is dropped, the icon stays";
             EXPECT_EQ(l.icons[2].label, "xy");
         }},
        {R"({"layouts":[{"name":"M","monitors":[{"id":"a","w":1,"h":1},{"id":"b","h":5},{"id":"","w":1,"h":1},["c",0,0,5,0]]}]})",
         [](const Store& s) {
             // A monitor is kept only with a non-empty id and positive w and h: "b" has no w, the
             // third has an empty id, and the array-form "c" has h 0.
             ASSERT_EQ(s.layouts[0].monitors.size(), 1u);
             EXPECT_EQ(s.layouts[0].monitors[0].id, "a");
         }},
        {R"({"layouts":[{"name":")" + std::string(70, 'n') + R"("}]})",
         [](const Store& s) { EXPECT_EQ(s.layouts[0].name, std::string(64, 'n')); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        auto s = loaded(row.text);
        ASSERT_TRUE(s.has_value());
        row.check(*s);
        Store again = *s;
        normalize_icon_store(again);
        // Normalising must be idempotent, and the written text must read back to an equal Store,
        // or a later load would change the data.
        EXPECT_EQ(again, *s) << "normalising twice changes nothing";
        EXPECT_EQ(loaded(icon_store_file_text(*s)), s) << "the written form reads back the same";
    }
}

TEST(IconStoreWriting, ExactFileText) {
    Store s;
    s.keep = true;
    s.layouts.push_back(IconLayout{"W\"k", "2026-01-01T00:00:00Z", "abc", {{"m1", -5, 0, 10, 20}},
                                   {{"C:\\a", "a\n", "m1", 1, -2}}});
    // The writer always emits every field with two-space indentation and JSON escapes, even for
    // defaults such as an empty auto list.
    const std::string expected = R"({
  "version": 1,
  "keep": true,
  "lock": false,
  "lockLayout": "",
  "layouts": [
    {
      "name": "W\"k",
      "createdAt": "2026-01-01T00:00:00Z",
      "topology": "abc",
      "monitors": [
        {
          "id": "m1",
          "x": -5,
          "y": 0,
          "w": 10,
          "h": 20
        }
      ],
      "icons": [
        {
          "key": "C:\\a",
          "label": "a\n",
          "mon": "m1",
          "dx": 1,
          "dy": -2
        }
      ]
    }
  ],
  "auto": []
})";
    EXPECT_EQ(icon_store_file_text(s), expected);
}

class IconStoreFile : public test::IconsWorld {
protected:
    // Without use_store_file the store has no file path.
    void SetUp() override { load("two_monitors.json"); }
    bool keep_seen() {
        IconStoreLock lock = lock_icon_store(*icons);
        return ensure_icon_store(lock).keep;
    }
    bool loaded_now() {
        IconStoreLock lock = lock_icon_store(*icons);
        ensure_icon_store(lock);
        return lock.loaded();
    }
    // Runs `f` on a thread of its own and moves the manual clock on while it sleeps between reads.
    template <class F>
    static auto pumped(F f) {
        std::atomic<bool> done{false};
        decltype(f()) result{};
        // The sleep loop advances the clock 200 ms at a time only while some thread sleeps on it,
        // so retry waits in the store end without real time passing.
        std::thread t([&] {
            result = f();
            done = true;
        });
        while (!done) {
            if (platform::sim::sleeping_threads() > 0)
                platform::sim::advance_clock(std::chrono::milliseconds(200));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        t.join();
        return result;
    }
    // The lock is released before save_icon_store is called.
    Status set_keep() {
        {
            IconStoreLock lock = lock_icon_store(*icons);
            ensure_icon_store(lock).keep = true;
        }
        return save_icon_store(*icons);
    }
};

TEST_F(IconStoreFile, WithoutAPathNothingIsReadOrWritten) {
    // Without a path, the change is kept in memory, the save reports success and no file appears.
    EXPECT_TRUE(set_keep());
    EXPECT_TRUE(keep_seen());
    EXPECT_FALSE(platform::file_metadata(kIconsFile).has_value());
}

TEST_F(IconStoreFile, MissingFileLoadsEmptyAndTheFirstSaveWritesIt) {
    use_store_file();
    // A missing file reads as an empty store and is not created until a save.
    EXPECT_FALSE(keep_seen());
    EXPECT_FALSE(platform::file_metadata(kIconsFile).has_value()) << "reading alone creates nothing";
    ASSERT_TRUE(set_keep());
    auto back = read_icon_store_text(file_or_empty(kIconsFile));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->keep);
}

TEST_F(IconStoreFile, TheFileIsReadOnceARun) {
    put_file(kIconsFile, R"({"keep":true})");
    use_store_file();
    EXPECT_TRUE(keep_seen());
    put_file(kIconsFile, R"({"keep":false})");
    // The second file text is ignored because the cached store was loaded on first use.
    EXPECT_TRUE(keep_seen());
}

TEST_F(IconStoreFile, DamagedOrOversizedFilesAreMovedAside) {
    // The opening `{"keep":true,"pad":"` is 20 bytes and the closing `"}` is 2, so padding of
    // kIconStoreMaxBytes - 22 makes the text exactly the limit. One added space makes it too
    // large.
    const std::string big_ok = R"({"keep":true,"pad":")" + std::string(kIconStoreMaxBytes - 22, ' ') + "\"}";
    ASSERT_EQ(big_ok.size(), kIconStoreMaxBytes);
    const std::pair<std::string, bool> rows[] = {
        {R"({"keep":"yes"})", true},
        {big_ok + " ", true},
        {big_ok, false},
    };
    for (const auto& [text, damaged] : rows) {
        SCOPED_TRACE(text.size());
        // A fresh DesktopIcons has an empty cache, so each row loads its file again.
        icons = std::make_shared<DesktopIcons>();
        (void)platform::remove_file(kIconsData + "\\desktop-icons.json.bak");
        put_file(kIconsFile, text);
        use_store_file();
        icons->monitors = [] { return display::enumerate_monitors(display::MonitorNumbering{}); };
        EXPECT_EQ(keep_seen(), !damaged);
        // A damaged file still counts as loaded once it is moved aside, so later uses work on an
        // empty store.
        EXPECT_TRUE(loaded_now());
        EXPECT_EQ(platform::file_metadata(kIconsData + "\\desktop-icons.json.bak").has_value(), damaged);
        if (damaged) {
            EXPECT_NE(log_text().find("desktop icons: the layouts file was damaged; moved it to"), std::string::npos);
            ASSERT_TRUE(set_keep()) << "the next save writes a new file";
            EXPECT_TRUE(read_icon_store_text(file_or_empty(kIconsFile)));
        }
    }
}

TEST_F(IconStoreFile, ALockedFileIsRetriedAndNeverOverwritten) {
    put_file(kIconsFile, R"({"keep":true})");
    // The open fault makes every read of the store file fail until the fault list is cleared
    // below.
    ASSERT_TRUE(platform::sim::patch_world(*json::parse(
        R"({"fsFaults":[{"path":"C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane\\desktop-icons.json","op":"open","code":32}]})")));
    use_store_file();
    // While the file cannot be read, a use gets an empty temporary store and the failure is
    // logged.
    EXPECT_FALSE(pumped([&] { return keep_seen(); })) << "the use works on a temporary empty store";
    EXPECT_NE(log_text().find("desktop icons: cannot read the layouts file yet:"), std::string::npos);
    // Saving is refused while the file was not read, which keeps the unread file intact.
    auto refused = pumped([&] { return set_keep(); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Desktop icon layouts could not be read yet. Try again in a moment.");
    EXPECT_EQ(file_or_empty(kIconsFile), R"({"keep":true})");
    ASSERT_TRUE(platform::sim::patch_world(*json::parse(R"({"fsFaults":[]})")));
    EXPECT_TRUE(keep_seen()) << "once the file can be read, the next use loads it";
}

TEST_F(IconStoreFile, ADamagedFileThatCannotBeMovedStaysAndIsNotOverwritten) {
    put_file(kIconsFile, "{broken");
    // The rename fault stops the damaged file from being moved to .bak.
    ASSERT_TRUE(platform::sim::patch_world(*json::parse(
        R"({"fsFaults":[{"path":"C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane\\desktop-icons.json","op":"rename","code":5}]})")));
    use_store_file();
    // Each save tries the load again and is refused each time, yet the warning below appears only
    // once.
    for (int i = 0; i < 3; ++i) {
        auto refused = set_keep();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "Desktop icon layouts could not be read yet. Try again in a moment.");
    }
    EXPECT_EQ(file_or_empty(kIconsFile), "{broken");
    const std::string log = log_text();
    const auto first = log.find("could not be moved aside");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("could not be moved aside", first + 1), std::string::npos) << "warned once per run";
}

TEST_F(IconStoreFile, ASaveBeyondTheReadersLimitIsRefusedAndTheFileKept) {
    use_store_file();
    ASSERT_TRUE(set_keep());
    const std::string before = file_or_empty(kIconsFile);
    {
        IconStoreLock lock = lock_icon_store(*icons);
        Store& s = ensure_icon_store(lock);
        // 20 layouts of 2000 icons with keys over 200 bytes go well past the reader's byte limit
        // once written.
        for (int l = 0; l < 20; ++l) {
            IconLayout layout{fmt::format("L{}", l), "", "", {}, {}};
            for (int i = 0; i < 2000; ++i)
                layout.icons.push_back(SavedIcon{fmt::format("C:\\Users\\user\\Desktop\\{:0>200}", i), std::string(60, 'x'), "m", i, i});
            s.layouts.push_back(std::move(layout));
        }
    }
    // The refusal is checked before writing, so the file keeps its earlier text.
    auto refused = save_icon_store(*icons);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Desktop icon layouts are too large to save. Delete some layouts first.");
    EXPECT_EQ(file_or_empty(kIconsFile), before);
    IconStoreLock lock = lock_icon_store(*icons);
    EXPECT_EQ(ensure_icon_store(lock).layouts.size(), 20u) << "the cache keeps the change";
}

TEST_F(IconStoreFile, AFailedWriteKeepsTheChangeForTheNextSave) {
    use_store_file();
    ASSERT_TRUE(platform::sim::patch_world(*json::parse(
        R"({"fsFaults":[{"path":"C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane\\*.tmp","op":"write","code":112,"times":1}]})")));
    EXPECT_FALSE(set_keep());
    EXPECT_FALSE(platform::file_metadata(kIconsFile).has_value());
    // The second save writes the keep flag that the failed save left in the cache.
    ASSERT_TRUE(save_icon_store(*icons));
    EXPECT_TRUE(read_icon_store_text(file_or_empty(kIconsFile))->keep);
}

}  // namespace
}  // namespace corvane::desktop
