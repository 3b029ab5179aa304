#include <gtest/gtest.h>

#include <climits>

#include "cmdline/decimal.h"
#include "support/fake_context.h"

namespace {

// "0,1,2,..." up to `count` pieces.
std::string numberList(int count) {
    std::string list;
    for (int i = 0; i < count; ++i) list += (i ? "," : "") + std::to_string(i);
    return list;
}

TEST(FindOption, MatchesWholeNameInAnyCaseAndYieldsValue) {
    auto cl = commandLineOf({"/svc:1", "/SVCX:2", "/SYS:a:b", "/RMV", "/MKA:"});
    std::string value = "untouched";
    EXPECT_TRUE(cl->findOption("SVC", &value));
    EXPECT_EQ(value, "1");
    EXPECT_TRUE(cl->findOption("Svc"));
    EXPECT_FALSE(cl->findOption("SV"));
    EXPECT_TRUE(cl->findOption("sys", &value));
    EXPECT_EQ(value, "a:b");
    EXPECT_TRUE(cl->findOption("RMV", &value));
    EXPECT_EQ(value, "");
    EXPECT_TRUE(cl->findOption("MKA", &value));
    EXPECT_EQ(value, "");
    value = "untouched";
    EXPECT_FALSE(cl->findOption("CLR", &value));
    EXPECT_EQ(value, "untouched");
}

TEST(FindOption, FirstOfTwoSameNamedSwitchesWins) {
    auto cl = commandLineOf({"/SYS:first", "/sys:second"});
    EXPECT_EQ(cl->getOptionString("SYS"), "first");
}

TEST(GetOptionString, EmptyOrMissingValueGivesDefault) {
    EXPECT_EQ(commandLineOf({"/SYS"})->getOptionString("SYS", "d"), "d");
    EXPECT_EQ(commandLineOf({"/SYS:"})->getOptionString("SYS", "d"), "d");
    EXPECT_EQ(commandLineOf({})->getOptionString("SYS"), "");
    EXPECT_EQ(commandLineOf({"/SYS:host"})->getOptionString("SYS", "d"), "host");
}

struct IntCase {
    const char* arg;
    int32_t expected;
};

TEST(GetOptionInt, CharacterSetTestThenDecimalConversion) {
    const IntCase cases[] = {
        {"/SMX", INT32_MAX},
        {"/SMX:", INT32_MAX},
        {"/SMX:abc", INT32_MAX},
        {"/SMX:+1", INT32_MAX},
        {"/SMX:5x", INT32_MAX},
        {"/SMX: 5", INT32_MAX},
        {"/SMX:0x10", INT32_MAX},
        {"/SMX:-1", -1},
        {"/SMX:-5", -5},
        {"/SMX:5-", 5},
        {"/SMX:1-2", 1},
        {"/SMX:--5", 0},
        {"/SMX:-", 0},
        {"/SMX:4096", 4096},
        {"/SMX:99999999999", INT32_MAX},
        {"/SMX:-99999999999", INT32_MIN},
        {"/SMX:000000000000000000000000000000000000000000000007", 7},
    };
    for (const IntCase& c : cases) {
        EXPECT_EQ(commandLineOf({c.arg})->getOptionInt("SMX", INT32_MAX), c.expected) << c.arg;
    }
}

struct IntsCase {
    const char* arg;
    uint32_t count;
    int32_t first;
    int32_t second;
};

TEST(GetOptionInts, PiecesBeforeACommaAreDigitsOnlyTheLastIsConvertedAsItStands) {
    const IntsCase cases[] = {
        {"/SC", 0, 8192, 0},
        {"/SC:", 0, 8192, 0},
        {"/SC:16384", 1, 16384, 0},
        {"/SC:16384,4096", 2, 16384, 4096},
        {"/SC:5,2,3", 2, 5, 2},
        {"/SC:5x,2", 2, 0, 2},
        {"/SC:-5,2", 2, 0, 2},
        {"/SC:5,-2", 2, 5, -2},
        {"/SC:,7", 2, 0, 7},
        {"/SC:5,", 2, 5, 0},
        {"/SC:5,7k", 2, 5, 7},
        {"/SC:5,k", 2, 5, 0},
        {"/SC:5, 9", 2, 5, 9},
        {"/SC:-2", 1, -2, 0},
        {"/SC:99999999999,1", 2, INT32_MAX, 1},
    };
    for (const IntsCase& c : cases) {
        int32_t first = 8192, second = 0;
        const uint32_t count =
            commandLineOf({c.arg})->getOptionInts("SC", &first, &second, (int32_t*)nullptr);
        EXPECT_EQ(count, c.count) << c.arg;
        EXPECT_EQ(first, c.first) << c.arg;
        EXPECT_EQ(second, c.second) << c.arg;
    }
}

TEST(GetOptionStrings, EachTargetTakesOnePieceAndTheRestIsDropped) {
    std::string a = "a0", b = "b0";
    auto cl = commandLineOf({"/SVC:one,two,three"});
    EXPECT_EQ(cl->getOptionStrings("SVC", &a, &b, (std::string*)nullptr), 2u);
    EXPECT_EQ(a, "one");
    EXPECT_EQ(b, "two");

    a = "a0", b = "b0";
    EXPECT_EQ(commandLineOf({"/SVC:one,"})->getOptionStrings("SVC", &a, &b, (std::string*)nullptr),
              2u);
    EXPECT_EQ(a, "one");
    EXPECT_EQ(b, "");

    a = "a0", b = "b0";
    EXPECT_EQ(commandLineOf({"/SVC: x ,"})->getOptionStrings("SVC", &a, (std::string*)nullptr), 1u);
    EXPECT_EQ(a, " x ");
    EXPECT_EQ(commandLineOf({"/SVC:"})->getOptionStrings("SVC", &b, (std::string*)nullptr), 0u);
    EXPECT_EQ(b, "b0");
}

TEST(GetServiceNames, NineteenSlotsAtMost) {
    std::string names[RODARCommandLine::kServiceNameSlots];
    EXPECT_EQ(commandLineOf({"/SVC:4,sqlhost,ALL"})->getServiceNames(names), 3u);
    EXPECT_EQ(names[0], "4");
    EXPECT_EQ(names[2], "ALL");

    for (int count : {20, 20000}) {
        std::string many;
        for (int i = 0; i < count; ++i)
            many += (i ? "," : "") + std::string("n") + std::to_string(i);
        std::string all[RODARCommandLine::kServiceNameSlots];
        EXPECT_EQ(commandLineOf({"/SVC:" + many})->getServiceNames(all), 19u) << count;
        EXPECT_EQ(all[18], "n18") << count;
    }
}

struct ValidityCase {
    std::vector<std::string> args;
    bool setTo, sendCache, keepalive, nagle;
};

TEST(ValidityAccessors, FollowTheirRules) {
    const ValidityCase cases[] = {
        {{}, true, true, true, true},
        {{"/SETTO:0", "/SC:16384,4096", "/KA:0", "/NGL:1"}, true, true, true, true},
        {{"/SETTO:18", "/SC:100", "/KA:1", "/NGL:0"}, true, true, true, true},
        {{"/SETTO:abc", "/SC:0,0", "/KA:abc", "/NGL:abc"}, true, true, true, true},
        {{"/SETTO:19", "/SC:5,2,3", "/KA:1-2", "/NGL:1-2"}, false, true, true, true},
        {{"/SETTO:-1", "/SC:-5", "/KA:2", "/NGL:2"}, false, true, false, false},
        {{"/SC:4096,16384", "/KA:-1", "/NGL:-1"}, true, false, false, false},
        {{"/SC:5,-1"}, true, false, true, true},
        // Of twenty thousand pieces the first two count: cache 0, threshold 1.
        {{"/SC:" + numberList(20000)}, true, false, true, true},
    };
    for (const ValidityCase& c : cases) {
        auto cl = commandLineOf(c.args);
        std::string label;
        for (const auto& a : c.args) label += a.substr(0, 20) + " ";
        EXPECT_EQ(cl->isSetToValid(), c.setTo) << label;
        EXPECT_EQ(cl->isSendCacheValid(), c.sendCache) << label;
        EXPECT_EQ(cl->isKeepaliveValid(), c.keepalive) << label;
        EXPECT_EQ(cl->isNagleValid(), c.nagle) << label;
    }
}

TEST(ValueAccessors, DefaultsWhenAbsent) {
    auto cl = commandLineOf({"/SVC:1"});
    EXPECT_EQ(cl->getMaxSend(), INT32_MAX);
    EXPECT_EQ(cl->getSendBuffer(), -1);
    EXPECT_EQ(cl->getReceiveBuffer(), -1);
    EXPECT_EQ(cl->getSendTimeout(), 0);
    EXPECT_EQ(cl->getReceiveTimeout(), 0);
    EXPECT_EQ(cl->getSetTo(), 0);
    int32_t frequency = 0, start = 0;
    EXPECT_EQ(commandLineOf({"/MKA:5,7200,9"})->getMachineKeepalive(&frequency, &start), 2u);
    EXPECT_EQ(frequency, 5);
    EXPECT_EQ(start, 7200);
}

TEST(Decimal, ReadsLikeAtoiAndSaturates) {
    EXPECT_EQ(toInt32("  42abc"), 42);
    EXPECT_EQ(toInt32("-2147483648"), INT32_MIN);
    EXPECT_EQ(toInt32("2147483648"), INT32_MAX);
    EXPECT_EQ(toInt32(std::string(20000, '9')), INT32_MAX);
    EXPECT_EQ(toInt32("+7"), 7);
    EXPECT_EQ(toInt32(""), 0);
}

}  // namespace
