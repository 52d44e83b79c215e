// The value's own storage: texts inside the value or in a block, lists and maps that grow, shrink and
// move, and trees read by the reader whose blocks share chunks that outlive the reader.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace corvane::json {
namespace {

TEST(JsonString, KeepsEveryLengthAcrossTheInlineEdge) {
    std::vector<std::size_t> lengths(81);
    std::iota(lengths.begin(), lengths.end(), std::size_t{0});
    lengths.push_back(70000);
    for (std::size_t n : lengths) {
        SCOPED_TRACE(n);
        // Bytes that differ from their neighbours, so that a copy of the wrong part shows.
        std::string text(n, ' ');
        for (std::size_t i = 0; i < n; ++i)
            text[i] = static_cast<char>('a' + i % 26);
        String s(text);
        EXPECT_EQ(s.size(), n);
        EXPECT_EQ(s, text);
        EXPECT_EQ(s.c_str()[n], '\0');

        String copy(s);
        String moved(std::move(s));
        EXPECT_EQ(copy, text);
        EXPECT_EQ(moved, text);
        EXPECT_TRUE(s.empty());  // NOLINT: a moved-from text is empty
        EXPECT_STREQ(s.c_str(), "");

        String assigned("short");
        assigned = moved;
        EXPECT_EQ(assigned, text);
        assigned = "short again";
        EXPECT_EQ(assigned, "short again");

        moved.wipe();
        EXPECT_TRUE(moved.empty());
        EXPECT_EQ(copy, text);
    }
}

TEST(JsonString, ComparesAndJoinsLikeAStandardString) {
    const String s("hello world, a long enough text");
    const std::string same = "hello world, a long enough text";
    EXPECT_TRUE(s == same);
    EXPECT_TRUE(same == s);
    EXPECT_TRUE(std::string_view(same) == s);
    EXPECT_TRUE(s < String("i"));
    EXPECT_EQ("<" + s + ">", "<" + same + ">");
    EXPECT_TRUE(s.starts_with("hello"));
    EXPECT_EQ(s.substr(6, 5), "world");
    const std::string converted = s;
    EXPECT_EQ(converted, same);
}

TEST(JsonSequence, GrowsErasesAndInsertsWithoutLosingItems) {
    Array a;
    for (int i = 0; i < 100; ++i)
        a.push_back(Value(std::string(static_cast<std::size_t>(i % 30), 'a') + std::to_string(i)));
    // An item of the list itself, pushed while the list must grow.
    a.shrink_to_fit();
    ASSERT_EQ(a.capacity(), a.size());
    a.push_back(a[3]);
    EXPECT_EQ(a.back(), a[3]);

    a.erase(a.begin() + 10, a.begin() + 20);
    ASSERT_EQ(a.size(), 91u);
    EXPECT_EQ(a[10].as_string(), std::string(20, 'a') + "20");
    a.insert(a.begin(), Value(nullptr));
    EXPECT_TRUE(a.front().is_null());
    EXPECT_EQ(a[11].as_string(), std::string(20, 'a') + "20");
    EXPECT_THROW((void)a.at(a.size()), std::out_of_range);

    Array copy = a;
    a.clear();
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(copy.size(), 92u);
}

TEST(JsonValue, CopiesMovesAndComparesEveryKind) {
    const Value tree(Object{{"n", Value(nullptr)},
                            {"b", Value(true)},
                            {"i", Value(std::int64_t{-5})},
                            {"u", Value(std::uint64_t{18446744073709551615u})},
                            {"f", Value(0.5)},
                            {"s", Value("a text longer than the inline room")},
                            {"a", Value(Array{Value(1), Value("x")})}});
    Value copy = tree;
    EXPECT_EQ(copy, tree);
    Value moved = std::move(copy);
    EXPECT_EQ(moved, tree);
    EXPECT_TRUE(copy.is_null());  // NOLINT: a moved-from value is null
    moved.find("a")->as_array().push_back(Value(2));
    EXPECT_NE(moved, tree);
    EXPECT_EQ(Value(std::int64_t{1}), Value(1));
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_THROW((void)tree.as_string(), std::bad_variant_access);

    // A value given a part of itself: the part is taken before the rest goes.
    Value outer = tree;
    outer = std::move(*outer.find("a"));
    EXPECT_EQ(to_compact(outer), R"([1,"x"])");
    Value nested(Object{{"inner", Value(Object{{"k", Value("a text longer than the inline room")}})}});
    nested = std::move(*nested.find("inner"));
    EXPECT_EQ(to_compact(nested), R"({"k":"a text longer than the inline room"})");
    Array lists{Value(Array{Value(1), Value(2)})};
    lists = std::move(lists[0].as_array());
    EXPECT_EQ(to_compact(Value(std::move(lists))), "[1,2]");
}

std::string records(int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        if (i) text += ',';
        text += R"({"name":"a name long enough for a block )" + std::to_string(i) +
                R"(","tags":["one","two"],"n":)" + std::to_string(i) + "}";
    }
    return text + "]";
}

// A read tree's blocks sit in shared chunks: a part kept after the rest goes, changed, or let go on
// another thread must stay whole.
TEST(JsonValue, PartsOfAReadTreeOutliveItAndEachOther) {
    const std::string text = records(20000);
    std::vector<Value> kept;
    {
        auto tree = parse(text);
        ASSERT_TRUE(tree) << tree.error();
        Array& items = tree->as_array();
        kept.push_back(items[0]);                       // copied
        kept.push_back(std::move(items[19999]));        // moved out
        kept.push_back(std::move(*items[5].find("tags")));
        items[6].find("tags")->as_array().push_back(Value("three"));  // grows out of its chunk
        kept.push_back(std::move(items[6]));
        items[7].as_object().shrink_to_fit();
        items[7].as_object().erase(items[7].as_object().begin());
        kept.push_back(std::move(items[7]));
    }
    EXPECT_EQ(to_compact(kept[0]), R"({"name":"a name long enough for a block 0","tags":["one","two"],"n":0})");
    EXPECT_EQ(kept[1].find("name")->as_string(), "a name long enough for a block 19999");
    EXPECT_EQ(to_compact(kept[2]), R"(["one","two"])");
    EXPECT_EQ(to_compact(*kept[3].find("tags")), R"(["one","two","three"])");
    EXPECT_EQ(to_compact(kept[4]), R"({"tags":["one","two"],"n":7})");

    // Trees read on one thread and let go on others, over and over, so that chunks change hands.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&text] {
            for (int round = 0; round < 3; ++round) {
                auto tree = parse(text);
                ASSERT_TRUE(tree);
                Value last = std::move(tree->as_array().back());
                std::thread([v = std::move(*tree)]() mutable { v = Value(); }).join();
                EXPECT_EQ(last.find("n")->as_i64(), 19999);
            }
        });
    }
    for (auto& t : threads)
        t.join();
}

// A reader sizes its first chunk from its text's length and the share of blocks per byte of text of
// the last tree read on its thread. Documents whose shares differ widely, read one after another and
// all kept until the end, each come out whole, whichever came before; under the address checks a block
// placed past its chunk's end shows.
TEST(JsonValue, TreesReadAfterOthersOfAnySizeStayWhole) {
    const std::string deep = std::string(120, '[') + "\"a text longer than the inline room\"" + std::string(120, ']');
    std::string long_texts = "[";
    for (int i = 0; i < 40; ++i)
        long_texts += (i ? ",\"" : "\"") + std::string(300 + i, static_cast<char>('a' + i % 26)) + "\"";
    long_texts += "]";
    // Lists and maps of scalars grow in place while nothing follows them in their chunk, up to its end.
    std::string numbers = "[";
    std::string members = "{";
    for (int i = 0; i < 300; ++i) {
        numbers += (i ? "," : "") + std::to_string(i);
        members += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    }
    numbers += "]";
    members += "}";
    std::string long_list = "[";
    for (int i = 0; i < 1500; ++i)
        long_list += (i ? "," : "") + std::to_string(i);
    long_list += "]";
    const std::vector<std::string> documents = {
        numbers,
        members,
        "[1]",
        "{}",
        deep,
        "[" + std::string(60000, ' ') + "\"a text longer than the inline room\",{\"k\":[1,2]}]",
        long_texts,
        // A map under a repeated key, with its blocks, replaced by the second one while the text is read.
        R"({"a":{"b":[1,"a text longer than the inline room"]},"n":1,"a":{"c":"another text longer than that"}})",
        // Inner texts and lists too large for a chunk, which take heap blocks of their own.
        "{\"m\":{\"t\":[\"" + std::string(20000, 'x') + "\"]},\"n\":2}",
        "{\"m\":{\"l\":" + long_list + "}}",
        records(3000),  // a tree larger than the largest chunk
        "{\"r\":" + records(3000) + ",\"n\":3}",
        R"({"name":"Work \u2014 two monitors","rect":{"x":-1920,"y":0},"tags":["desk","evening"]})",
        deep,
        records(2),
        std::string(5, ' ') + "\"a lone text longer than the inline room\"",
    };
    // Each read on a thread of its own, where nothing was read before.
    std::vector<std::string> alone;
    for (const std::string& d : documents) {
        std::string out;
        std::thread([&] {
            auto v = parse(d);
            out = v ? to_compact(*v) : v.error();
        }).join();
        alone.push_back(out);
    }
    // Forwards, backwards and shuffled, every tree kept until all are read.
    const std::size_t n = documents.size();
    for (int order = 0; order < 3; ++order) {
        std::vector<std::pair<std::size_t, Value>> kept;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t k = order == 0 ? i : order == 1 ? n - 1 - i : (i * 7) % n;
            auto v = parse(documents[k]);
            ASSERT_TRUE(v) << v.error();
            kept.emplace_back(k, std::move(*v));
        }
        // Every other tree let go first, so that chunks go while neighbours are still held.
        for (std::size_t first : {0, 1})
            for (std::size_t j = first; j < n; j += 2) {
                EXPECT_EQ(to_compact(kept[j].second), alone[kept[j].first])
                    << "order " << order << ", " << kept[j].first;
                kept[j].second = Value();
            }
    }
}

// A tree as the reader made it goes without a walk over its items while nothing in it has changed.
// Whatever changes it, through any access to a list or map that can change it, the rest of the tree and
// the parts taken out of it stay whole, and nothing is left behind (the address and leak checks show
// either).
TEST(JsonValue, ReadTreesChangedThroughAnyAccessStayWhole) {
    const std::string text =
        R"({"list":[1,"a text longer than the inline room",{"k":"another text longer than that"}],)"
        R"("map":{"x":"a third text longer than the rest","y":[2,3]},"n":5})";
    struct Case {
        const char* name;
        // Changes the tree; gives a part taken out of it, or null.
        Value (*change)(Value& root);
        const char* tree_after;
        const char* part;
    };
    const Case cases[] = {
        {"operator[]", [](Value& r) { return std::move(r.as_object()[0].second); },
         R"({"list":null,"map":{"x":"a third text longer than the rest","y":[2,3]},"n":5})",
         R"([1,"a text longer than the inline room",{"k":"another text longer than that"}])"},
        {"at", [](Value& r) { return std::move(r.as_object().at(1).second); },
         R"({"list":[1,"a text longer than the inline room",{"k":"another text longer than that"}],"map":null,"n":5})",
         R"({"x":"a third text longer than the rest","y":[2,3]})"},
        {"front", [](Value& r) { return std::move(r.as_object().front().second.as_array().back()); },
         R"({"list":[1,"a text longer than the inline room",null],"map":{"x":"a third text longer than the rest","y":[2,3]},"n":5})",
         R"({"k":"another text longer than that"})"},
        {"back", [](Value& r) { return Value(std::move(r.as_object().back().first)); },
         R"({"list":[1,"a text longer than the inline room",{"k":"another text longer than that"}],"map":{"x":"a third text longer than the rest","y":[2,3]},"":5})",
         R"("n")"},
        {"begin", [](Value& r) {
             Value out;
             for (auto& [key, value] : r.as_object())
                 if (key == "map") out = std::move(value);
             return out;
         },
         R"({"list":[1,"a text longer than the inline room",{"k":"another text longer than that"}],"map":null,"n":5})",
         R"({"x":"a third text longer than the rest","y":[2,3]})"},
        {"end", [](Value& r) { return std::move((r.as_object().end() - 3)->second.as_array()[1]); },
         R"({"list":[1,null,{"k":"another text longer than that"}],"map":{"x":"a third text longer than the rest","y":[2,3]},"n":5})",
         R"("a text longer than the inline room")"},
        {"rbegin", [](Value& r) { return std::move(r.as_object().rbegin()[1].second); },
         R"({"list":[1,"a text longer than the inline room",{"k":"another text longer than that"}],"map":null,"n":5})",
         R"({"x":"a third text longer than the rest","y":[2,3]})"},
        {"data", [](Value& r) { return std::move(r.as_object().data()[1].second.as_object().data()[1].second); },
         R"({"list":[1,"a text longer than the inline room",{"k":"another text longer than that"}],"map":{"x":"a third text longer than the rest","y":null},"n":5})",
         "[2,3]"},
        {"find", [](Value& r) { return std::move(*r.find("map")->find("x")); },
         R"({"list":[1,"a text longer than the inline room",{"k":"another text longer than that"}],"map":{"x":null,"y":[2,3]},"n":5})",
         R"("a third text longer than the rest")"},
        {"whole map moved", [](Value& r) { return Value(std::move(r.as_object())); },
         "{}",
         R"({"list":[1,"a text longer than the inline room",{"k":"another text longer than that"}],"map":{"x":"a third text longer than the rest","y":[2,3]},"n":5})"},
        {"value replaced", [](Value& r) {
             *r.find("list") = Value(std::string(40, 'z'));
             return Value();
         },
         R"({"list":"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz","map":{"x":"a third text longer than the rest","y":[2,3]},"n":5})",
         "null"},
        {"emplace_back", [](Value& r) {
             r.find("map")->as_object().emplace_back(String(std::string(20, 'k')), Value(std::string(40, 'z')));
             return Value();
         },
         R"({"list":[1,"a text longer than the inline room",{"k":"another text longer than that"}],"map":{"x":"a third text longer than the rest","y":[2,3],"kkkkkkkkkkkkkkkkkkkk":"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"},"n":5})",
         "null"},
        {"insert", [](Value& r) {
             Array& list = r.find("list")->as_array();
             list.insert(list.cbegin(), Value(std::string(40, 'z')));
             return Value();
         },
         R"({"list":["zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz",1,"a text longer than the inline room",{"k":"another text longer than that"}],"map":{"x":"a third text longer than the rest","y":[2,3]},"n":5})",
         "null"},
        {"erase", [](Value& r) {
             Array& list = r.find("list")->as_array();
             list.erase(list.cbegin() + 1);
             return Value();
         },
         R"({"list":[1,{"k":"another text longer than that"}],"map":{"x":"a third text longer than the rest","y":[2,3]},"n":5})",
         "null"},
        {"pop_back", [](Value& r) {
             r.find("list")->as_array().pop_back();
             return Value();
         },
         R"({"list":[1,"a text longer than the inline room"],"map":{"x":"a third text longer than the rest","y":[2,3]},"n":5})",
         "null"},
        {"clear", [](Value& r) {
             r.find("map")->as_object().clear();
             return Value();
         },
         R"({"list":[1,"a text longer than the inline room",{"k":"another text longer than that"}],"map":{},"n":5})",
         "null"},
        {"resize", [](Value& r) {
             r.find("list")->as_array().resize(1);
             return Value();
         },
         R"({"list":[1],"map":{"x":"a third text longer than the rest","y":[2,3]},"n":5})", "null"},
        {"reserve", [](Value& r) {
             r.find("list")->as_array().reserve(100);  // moves the items to a heap block
             return Value();
         },
         R"({"list":[1,"a text longer than the inline room",{"k":"another text longer than that"}],"map":{"x":"a third text longer than the rest","y":[2,3]},"n":5})",
         "null"},
        {"shrink_to_fit", [](Value& r) {
             Array& list = r.find("list")->as_array();
             list.erase(list.cbegin());
             list.shrink_to_fit();
             return Value();
         },
         R"({"list":["a text longer than the inline room",{"k":"another text longer than that"}],"map":{"x":"a third text longer than the rest","y":[2,3]},"n":5})",
         "null"},
        {"swap", [](Value& r) {
             Array other{Value(std::string(40, 'z'))};
             r.find("list")->as_array().swap(other);
             return Value(std::move(other));
         },
         R"({"list":["zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"],"map":{"x":"a third text longer than the rest","y":[2,3]},"n":5})",
         R"([1,"a text longer than the inline room",{"k":"another text longer than that"}])"},
        {"assigned", [](Value& r) {
             Object& map = r.find("map")->as_object();
             Object taken = std::move(map);
             map = Object{{String("x"), Value(std::string(40, 'z'))}};
             return Value(std::move(taken));
         },
         R"({"list":[1,"a text longer than the inline room",{"k":"another text longer than that"}],"map":{"x":"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"},"n":5})",
         R"({"x":"a third text longer than the rest","y":[2,3]})"},
        {"wipe", [](Value& r) {
             r.find("map")->find("x")->as_string().wipe();
             return Value();
         },
         R"({"list":[1,"a text longer than the inline room",{"k":"another text longer than that"}],"map":{"x":"","y":[2,3]},"n":5})",
         "null"},
    };
    for (const Case& c : cases) {
        // Read on a thread of its own and let go on this one, so that the reader's hold on the chunk is
        // gone first and the tree's count alone decides when the chunk goes.
        Result<Value> tree = fail("not read");
        std::thread([&] { tree = parse(text); }).join();
        ASSERT_TRUE(tree) << tree.error();
        Value part = c.change(*tree);
        EXPECT_EQ(to_compact(*tree), c.tree_after) << c.name;
        *tree = Value();
        EXPECT_EQ(to_compact(part), c.part) << c.name;
    }
}

}  // namespace
}  // namespace corvane::json
