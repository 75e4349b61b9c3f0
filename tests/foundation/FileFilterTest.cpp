/*
 * Checks helpers for filter strings, in which descriptions and patterns alternate with a '|'
 * between them and a pair makes one entry, counted from 1. A path's extension is matched against
 * the entries to find an index or to bring the matching entry to the front. The functions ending
 * in 2 run on the same rows and must give the same results.
 */
#include "foundation/FileFilter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kTextAll = "Text (*.txt)|*.txt|All (*.*)|*.*";
const std::string kThree = "Text (*.txt)|*.txt|CSV (*.csv)|*.csv|All (*.*)|*.*";

// Each helper and its twin answer alike, so every row checks both.
const struct ExtensionCase {
    std::string filter;
    int index;
    // What follows "*." comes back whole, so "*.log;*.txt" gives "log;*.txt". A pattern without a
    // dot and an index outside the entries both give an empty string.
    std::string extension;
} kExtensions[] = {
    {kTextAll, 1, "txt"},
    {kTextAll, 2, "*"},
    {kTextAll, 3, ""},
    {kTextAll, 0, ""},
    {kTextAll, -1, ""},
    {"", 1, ""},
    {"Logs (*.log;*.txt)|*.log;*.txt", 1, "log;*.txt"},
    {"Any (*)|*", 1, ""},
};

TEST(FileFilterTest, ExtensionOfAnEntry) {
    for (const auto& c : kExtensions) {
        EXPECT_EQ(c.extension, GetFilterExtension(c.filter, c.index)) << c.filter << " #" << c.index;
        EXPECT_EQ(c.extension, GetFilterExtension2(c.filter, c.index)) << c.filter << " #" << c.index;
    }
}

const struct IndexCase {
    std::string filter;
    std::string path;
    // 1 is also the answer when nothing matches, so it does not prove a match. Case is ignored,
    // and the doubled bar in one row does not shift the count.
    int index;
} kIndexes[] = {
    {"Text (*.txt)|*.txt|CSV (*.csv)|*.csv", "data.CSV", 2},
    {kThree, "/in/report.Txt", 1},
    {kThree, "/in/x.zip", 1},
    {kThree, "/in.d/noextension", 1},
    {"Text (*.txt)||*.txt|CSV (*.csv)|*.csv", "a.csv", 2},
    {"", "a.csv", 1},
};

TEST(FileFilterTest, IndexOfThePathsExtension) {
    for (const auto& c : kIndexes) {
        EXPECT_EQ(c.index, GetFilterIndex(c.filter, c.path)) << c.filter << " " << c.path;
        EXPECT_EQ(c.index, GetFilterIndex2(c.filter, c.path)) << c.filter << " " << c.path;
    }
}

const struct MoveCase {
    std::string filter;
    std::string path;
    // The other entries keep their order and a trailing bar stays at the end. An extension named
    // just in a description moves nothing: "Only (*.csv)|*.dat" comes back unchanged.
    std::string moved;
} kMoves[] = {
    {kThree, "a.csv", "CSV (*.csv)|*.csv|Text (*.txt)|*.txt|All (*.*)|*.*"},
    {kThree, "a.CSV", "CSV (*.csv)|*.csv|Text (*.txt)|*.txt|All (*.*)|*.*"},
    {"Text (*.txt)|*.txt|CSV (*.csv)|*.csv", "a.csv", "CSV (*.csv)|*.csv|Text (*.txt)|*.txt"},
    {"Text (*.txt)|*.txt|CSV (*.csv)|*.csv|", "a.csv", "CSV (*.csv)|*.csv|Text (*.txt)|*.txt|"},
    // Found in a description whose pattern does not hold it: the next match decides.
    {"Old (*.csv)|*.dat|CSV (*.csv)|*.csv", "a.csv", "CSV (*.csv)|*.csv|Old (*.csv)|*.dat"},
    // Only in a pattern, not in the description.
    {"Text (*.txt)|*.txt|Tables|*.csv", "a.csv", "Tables|*.csv|Text (*.txt)|*.txt"},
    {kThree, "a.txt", kThree},
    {kThree, "a.zip", kThree},
    {kThree, "noextension", kThree},
    {"Only (*.csv)|*.dat", "a.csv", "Only (*.csv)|*.dat"},
};

TEST(FileFilterTest, EntryOfThePathsExtensionMovesFirst) {
    for (const auto& c : kMoves) {
        EXPECT_EQ(c.moved, MoveFilterEntryFirst(c.filter, c.path)) << c.filter << " " << c.path;
        EXPECT_EQ(c.moved, MoveFilterEntryFirst2(c.filter, c.path)) << c.filter << " " << c.path;
    }
}

}  // namespace
