// PORT, EPRT and EPSV argument readers: good arguments beside broken ones.
#include "corvad/protocol/dataconn_args.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace corvad;

// Feeds text to the readers of the PORT, EPRT and EPSV arguments and to the integer scanner, and
// checks the parsed fields or the refusal. The argument readers return an optional, so each table
// of good arguments asserts that there is a result before looking inside it. Refused arguments
// stand in lists of their own, with values just outside a limit among them.
TEST(PortArg, ReadsAddressAndPort)
{
    // The address is a plain number with the first byte highest: 192,0,2,7 gives 0xc0000207. The
    // port is the fifth number times 256 plus the sixth, so 4,1 gives 1025.
    struct Row {
        const char *arg;
        uint32_t addr;
        uint16_t port;
    } rows[] = {
        {"192,0,2,7,4,1", 0xc0000207, 4 * 256 + 1},
        {"127,0,0,1,0,21", 0x7f000001, 21},
        {"255,255,255,255,255,255", 0xffffffff, 65535},
        {"10, 1, 2, 3, 0, 0", 0x0a010203, 0},  // blanks before numbers
        {"1,2,3,4,5,6  ", 0x01020304, 5 * 256 + 6},
        {"1,2,3,4,5,6,7", 0x01020304, 5 * 256 + 6},  // text after the sixth
    };
    for (const auto &r : rows) {
        auto p = parse_port_arg(r.arg);
        ASSERT_TRUE(p) << r.arg;
        EXPECT_EQ(p->addr, r.addr) << r.arg;
        EXPECT_EQ(p->port, r.port) << r.arg;
    }
    auto p = parse_port_arg("192,0,2,7,4,1");
    // h keeps the numbers in the order they were sent, beside the combined address.
    EXPECT_EQ(p->h[0], 192);
    EXPECT_EQ(p->h[3], 7);
}

TEST(PortArg, RefusesWhatIsNotSixBytes)
{
    // A number must fit a byte, so 256, 300 and negative ones are refused wherever they stand. A
    // missing number is refused too, whether the text ends early or two commas meet.
    for (const char *arg : {"", "1,2,3,4,5", "1,2,3,4,5,", "1,2,3,4,,6", "a,b,c,d,e,f",
                            "256,0,0,1,0,21", "1,2,3,4,300,1", "1,2,3,4,5,-6", "-1,2,3,4,5,6",
                            "1.2.3.4,5,6", "99999999999999999999,1,1,1,1,1"})
        EXPECT_FALSE(parse_port_arg(arg)) << arg;
}

TEST(EprtArg, ReadsTheThreeFields)
{
    // The first character of the argument is the delimiter, so the row with exclamation marks
    // reads like those with bars. An IPv6 host can therefore contain colons.
    struct Row {
        const char *arg;
        long proto;
        const char *host;
        uint16_t port;
    } rows[] = {
        {"|1|192.0.2.7|5282|", 1, "192.0.2.7", 5282},
        {"|2|2001:db8:1::1|6446|", 2, "2001:db8:1::1", 6446},
        {"!2!::1!21!", 2, "::1", 21},
        {"|3|x|1|", 3, "x", 1},              // the protocol is the caller's to judge
        {"|1|1.2.3.4|0x10|", 1, "1.2.3.4", 16},  // %i: hex
        {"|1|1.2.3.4|010|", 1, "1.2.3.4", 8},    // %i: octal
        {"|1|1.2.3.4|99", 1, "1.2.3.4", 99},     // the closing delimiter is not needed
    };
    for (const auto &r : rows) {
        auto e = parse_eprt_arg(r.arg);
        ASSERT_TRUE(e) << r.arg;
        EXPECT_EQ(e->protocol, r.proto) << r.arg;
        EXPECT_EQ(e->host, r.host) << r.arg;
        EXPECT_EQ(e->port, r.port) << r.arg;
    }
}

TEST(EprtArg, RefusesBrokenArguments)
{
    // One character over the longest host accepted; the check after the loop takes 50 and
    // succeeds, which fixes the limit from both sides.
    const std::string long_host = "|1|" + std::string(51, '1') + "|21|";
    for (const std::string &arg : std::initializer_list<std::string>{"", "|", "|1|", "||1.2.3.4|21|", "|1||21|", "|x|1.2.3.4|21|",
                                  "|1|1.2.3.4||", "|1|1.2.3.4|port|", "|1|1.2.3.4|65536|",
                                  "|1|1.2.3.4|-1|", long_host})
        EXPECT_FALSE(parse_eprt_arg(arg)) << arg;
    EXPECT_TRUE(parse_eprt_arg("|1|" + std::string(50, '1') + "|21|"));
}

TEST(EpsvArg, AllNothingOrNumber)
{
    auto all = parse_epsv_arg("ALL");
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->all);
    EXPECT_TRUE(parse_epsv_arg("all")->all);
    // Case is ignored and only the first three letters count, so Allow passes as ALL, while AL
    // below is too short and is refused.
    EXPECT_TRUE(parse_epsv_arg("Allow")->all);  // a prefix is enough
    auto none = parse_epsv_arg("");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->all);
    // An empty argument is valid, and given tells it apart from one that named a protocol.
    EXPECT_FALSE(none->given);
    auto two = parse_epsv_arg("2");
    ASSERT_TRUE(two);
    EXPECT_TRUE(two->given);
    EXPECT_EQ(two->protocol, 2);
    // The number is passed on without a check that such a protocol exists.
    EXPECT_EQ(parse_epsv_arg("7")->protocol, 7);
    EXPECT_FALSE(parse_epsv_arg("x"));
    EXPECT_FALSE(parse_epsv_arg("AL"));
}

// scan_int moves the view past what it read, and rest is what remains. A leading 0 means octal, so
// 09 stops after the 0 and leaves the 9. 0x without a hex digit gives 0 and leaves the x.
TEST(ScanInt, BehavesLikePercentI)
{
    struct Row {
        const char *text;
        long value;
        const char *rest;
    } rows[] = {
        {"42|", 42, "|"}, {"  -7", -7, ""}, {"+3x", 3, "x"}, {"0x1F", 31, ""},
        {"017", 15, ""},  {"0", 0, ""},     {"09", 0, "9"},  {"0xg", 0, "xg"},
    };
    for (const auto &r : rows) {
        std::string_view t = r.text;
        auto v = scan_int(t);
        ASSERT_TRUE(v) << r.text;
        EXPECT_EQ(*v, r.value) << r.text;
        EXPECT_EQ(t, r.rest) << r.text;
    }
    for (const char *text : {"", "-", "x1", " ", "99999999999"}) {
        std::string_view t = text;
        EXPECT_FALSE(scan_int(t)) << text;
        // A failed scan leaves the view where it was, even when blanks, a sign or digits had been
        // looked at.
        EXPECT_EQ(t, text);
    }
}

}  // namespace
