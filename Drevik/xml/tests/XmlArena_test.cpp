#include "XmlArena.h"

#include <gtest/gtest.h>

#include <rapidxml/rapidxml_print.hpp>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>

namespace {

using ICDUtils::XmlArena;

// A document far larger than rapidxml's own 64 KB pool: its tree needs
// several of the arena's chunks.
std::string largeDocument(int elements) {
    std::string text = "<root a='1'>";
    for (int i = 0; i < elements; ++i)
        text += "<item name='n" + std::to_string(i) + "' kind='k' value='" + std::to_string(i * 7) +
                "'>text &amp; more</item>";
    return text + "</root>";
}

std::string printed(const rapidxml::xml_document<char>& doc) {
    std::string out;
    rapidxml::print(std::back_inserter(out), doc);
    return out;
}

// Every node, attribute and translated text is what the heap-served parse
// gives, and the tree is still whole once the serving scope is closed.
TEST(XmlArena, ParsesTheSameTreeAsTheHeap) {
    const std::string text = largeDocument(40000);

    std::string heapText = text;
    rapidxml::xml_document<char> heapDoc;
    heapDoc.parse<0>(&heapText[0]);

    std::string arenaText = text;
    XmlArena arena;
    rapidxml::xml_document<char> arenaDoc;
    {
        XmlArena::Serving serving(arena, arenaDoc);
        arenaDoc.parse<0>(&arenaText[0]);
    }
    EXPECT_GE(arena.mappedBytes(), 2 * XmlArena::kChunkSize);
    EXPECT_EQ(printed(arenaDoc), printed(heapDoc));
    EXPECT_STREQ(arenaDoc.first_node()->last_node()->value(), "text & more");
}

// A small document stays in rapidxml's own pool: nothing is mapped. A
// middling one maps what its blocks need, not whole chunks.
TEST(XmlArena, SmallerDocumentsMapOnlyWhatTheyUse) {
    std::string small = "<a x='1'><b/></a>";
    XmlArena smallArena;
    rapidxml::xml_document<char> smallDoc;
    {
        XmlArena::Serving serving(smallArena, smallDoc);
        smallDoc.parse<0>(&small[0]);
    }
    EXPECT_EQ(smallArena.mappedBytes(), 0u);
    EXPECT_STREQ(smallDoc.first_node()->first_attribute("x")->value(), "1");

    std::string middling = largeDocument(1000);
    XmlArena arena;
    rapidxml::xml_document<char> doc;
    {
        XmlArena::Serving serving(arena, doc);
        doc.parse<0>(&middling[0]);
    }
    EXPECT_GT(arena.mappedBytes(), 0u);
    EXPECT_LT(arena.mappedBytes(), XmlArena::kChunkSize / 2);
    EXPECT_STREQ(doc.first_node()->last_node()->first_attribute("name")->value(), "n999");
}

// A request larger than a chunk gets a mapping of its own, writable to its
// end; nodes added once no arena serves the thread come from the heap and are
// given back by the document (the sanitizers check both).
TEST(XmlArena, LargeRequestsAndLaterNodes) {
    XmlArena arena;
    rapidxml::xml_document<char> doc;
    const std::size_t large = 3 * XmlArena::kChunkSize;
    {
        XmlArena::Serving serving(arena, doc);
        char* block = doc.allocate_string(nullptr, large);
        std::memset(block, 'x', large);
        EXPECT_EQ(block[large - 1], 'x');
    }
    EXPECT_GE(arena.mappedBytes(), large);
    const std::size_t mapped = arena.mappedBytes();
    for (int i = 0; i < 3000; ++i)  // beyond the 64 KB pool: heap blocks
        doc.append_node(doc.allocate_node(rapidxml::node_element, "later"));
    EXPECT_EQ(arena.mappedBytes(), mapped);
    doc.clear();
    EXPECT_EQ(doc.first_node(), nullptr);
}

// Bytes taken directly (a document's text) stay aligned for any use and
// live as long as the arena: small ones on the heap, a large one in a
// mapping of its own, to the page.
TEST(XmlArena, TakesBytesForOtherUses) {
    XmlArena arena;
    char* first = arena.allocate(100);
    char* second = arena.allocate(5000);
    std::memset(first, 'a', 100);
    std::memset(second, 'b', 5000);
    EXPECT_EQ(first[99], 'a');
    EXPECT_EQ(second[0], 'b');
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second) % alignof(std::max_align_t), 0u);
    EXPECT_EQ(arena.mappedBytes(), 0u);
    char* large = arena.allocate(XmlArena::kChunkSize + 1);
    large[XmlArena::kChunkSize] = 'c';
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(large) % XmlArena::kChunkSize, 0u);
    EXPECT_EQ(arena.mappedBytes(), XmlArena::kChunkSize + 4096);  // no more than it needs
}

// Each thread is served by its own arena; a nested serving gives the thread
// back to the outer arena when it ends.
TEST(XmlArena, ServingIsPerThreadAndNests) {
    XmlArena outer;
    XmlArena inner;
    rapidxml::xml_document<char> outerDoc;
    rapidxml::xml_document<char> innerDoc;
    std::string innerText = largeDocument(20000);
    {
        XmlArena::Serving outerServing(outer, outerDoc);
        {
            XmlArena::Serving innerServing(inner, innerDoc);
            innerDoc.parse<0>(&innerText[0]);
        }
        outerDoc.allocate_string(nullptr, 128 * 1024);
    }
    EXPECT_GT(inner.mappedBytes(), 0u);
    EXPECT_GT(outer.mappedBytes(), 0u);

    XmlArena other;
    rapidxml::xml_document<char> otherDoc;
    std::string otherText = largeDocument(20000);
    std::thread parser([&] {
        XmlArena::Serving serving(other, otherDoc);
        otherDoc.parse<0>(&otherText[0]);
    });
    parser.join();
    EXPECT_GT(other.mappedBytes(), 0u);
    EXPECT_EQ(printed(otherDoc), printed(innerDoc));
}

}  // namespace
