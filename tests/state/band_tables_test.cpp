// The band boundary tables against the swb_offset data read at test time,
// plus the start indexes and fixed entries the decoder relies on.
#include "state/band_tables.h"
#include "state/decoder_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "noiseless/noiseless_test_util.h"

using namespace fixaac;

namespace {

constexpr int kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                            24000, 22050, 16000, 12000, 11025, 8000};

std::vector<int> SplitInts(const std::string& text) {
    std::vector<int> v;
    std::istringstream in(text);
    for (std::string x; std::getline(in, x, ',');) v.push_back(std::stoi(x));
    return v;
}

// The offsets of the data file for one window kind and rate.
std::vector<int> OffsetsFromData(const std::string& window, int rate) {
    std::ifstream in(noiselesstest::DataPath("swb_offsets.tsv"));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string kind, rates, offsets;
        std::getline(f, kind, '\t');
        std::getline(f, rates, '\t');
        std::getline(f, offsets, '\t');
        const std::vector<int> listed = SplitInts(rates);
        if (kind == window && std::find(listed.begin(), listed.end(), rate) != listed.end()) {
            return SplitInts(offsets);
        }
    }
    return {};
}

}  // namespace

TEST(BandTables, StartIndexesAndFixedEntries) {
    const int longStart[12] = {0, 0, 42, 90, 90, 140, 192, 192, 240, 240, 240, 284};
    const int shortStart[12] = {0, 0, 0, 13, 13, 13, 28, 28, 44, 44, 44, 60};
    const int longBands[12] = {41, 41, 47, 49, 49, 51, 47, 47, 43, 43, 43, 40};
    const int shortBands[12] = {12, 12, 12, 14, 14, 14, 15, 15, 15, 15, 15, 15};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(SwbLongStart[i], longStart[i]) << i;
        EXPECT_EQ(SwbShortStart[i], shortStart[i]) << i;
        EXPECT_EQ(NumSwbLong[i], longBands[i]) << i;
        EXPECT_EQ(NumSwbShort[i], shortBands[i]) << i;
    }
    EXPECT_EQ(SwbOffsetLong[kSwbLongLast], 1024);
    EXPECT_EQ(kSwbLongLast, 324);
    EXPECT_EQ(SwbOffsetShort[kSwbShortLast], 128);
    EXPECT_EQ(kSwbShortLast, 75);
    // 48 kHz: band 49 runs from 1024 back to the 0 of the 32 kHz table.
    EXPECT_EQ(SwbOffsetLong[90 + 49], 1024);
    EXPECT_EQ(SwbOffsetLong[90 + 50], 0);
    // 48 kHz short: band 14 runs from 128 back to 0.
    EXPECT_EQ(SwbOffsetShort[13 + 14], 128);
    EXPECT_EQ(SwbOffsetShort[13 + 15], 0);
}

TEST(BandTables, EveryRateMatchesTheData) {
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("rate " + std::to_string(kRates[i]));
        const std::vector<int> lng = OffsetsFromData("long", kRates[i]);
        const std::vector<int> sht = OffsetsFromData("short", kRates[i]);
        ASSERT_EQ(static_cast<int>(lng.size()), NumSwbLong[i] + 1);
        ASSERT_EQ(static_cast<int>(sht.size()), NumSwbShort[i] + 1);
        for (size_t k = 0; k < lng.size(); ++k) EXPECT_EQ(SwbOffsetLong[SwbLongStart[i] + k], lng[k]);
        for (size_t k = 0; k < sht.size(); ++k) EXPECT_EQ(SwbOffsetShort[SwbShortStart[i] + k], sht[k]);
    }
}

TEST(BandTables, EntriesAreMultiplesOfFourWithinTheWindow) {
    // The zero fills clear four values at a time and the decoders write
    // pairs and quads: every boundary, also across table seams, must be a
    // multiple of 4 and lie inside the window.
    for (int k = 0; k <= kSwbLongLast; ++k) {
        EXPECT_EQ(SwbOffsetLong[k] % 4, 0) << k;
        EXPECT_TRUE(SwbOffsetLong[k] >= 0 && SwbOffsetLong[k] <= 1024) << k;
    }
    for (int k = 0; k <= kSwbShortLast; ++k) {
        EXPECT_EQ(SwbOffsetShort[k] % 4, 0) << k;
        EXPECT_TRUE(SwbOffsetShort[k] >= 0 && SwbOffsetShort[k] <= 128) << k;
    }
    // Within a rate's own table the boundaries rise strictly.
    for (int i = 0; i < 12; ++i) {
        for (int k = 0; k < NumSwbLong[i]; ++k) {
            EXPECT_LT(SwbOffsetLong[SwbLongStart[i] + k], SwbOffsetLong[SwbLongStart[i] + k + 1]);
        }
        for (int k = 0; k < NumSwbShort[i]; ++k) {
            EXPECT_LT(SwbOffsetShort[SwbShortStart[i] + k], SwbOffsetShort[SwbShortStart[i] + k + 1]);
        }
    }
}

TEST(RateTables, TnsBandLimitsAreTheStandardsValues) {
    const uint8_t longA[12] = {31, 31, 34, 40, 42, 51, 46, 46, 42, 42, 42, 39};
    const uint8_t shortA[12] = {9, 9, 10, 14, 14, 14, 14, 14, 14, 14, 14, 14};
    const uint8_t longB[12] = {28, 28, 27, 26, 26, 26, 29, 29, 23, 23, 23, 19};
    const uint8_t shortB[12] = {7, 7, 7, 6, 6, 6, 7, 7, 8, 8, 8, 7};
    for (int r = 0; r < 12; ++r) {
        EXPECT_EQ(TnsMaxBandsLongA[r], longA[r]) << r;
        EXPECT_EQ(TnsMaxBandsShortA[r], shortA[r]) << r;
        EXPECT_EQ(TnsMaxBandsLongB[r], longB[r]) << r;
        EXPECT_EQ(TnsMaxBandsShortB[r], shortB[r]) << r;
        // No limit may exceed the rate's band count: the filter regions
        // index the rate's own table.
        EXPECT_LE(TnsMaxBandsLongA[r], NumSwbLong[r]) << r;
        EXPECT_LE(TnsMaxBandsShortA[r], NumSwbShort[r]) << r;
    }
}
