// ASCII conversion: LF to CR LF when sending, zero cut and CR removal when receiving.
#include "corvad/protocol/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using corvad::ascii_from_net;
using corvad::ascii_to_net;

struct Row {
    std::string in;
    std::string out;
};

std::string to_net(const std::string &in)
{
    std::vector<char> buf(2 * in.size() + 1);
    return std::string(buf.data(), ascii_to_net(in.data(), in.size(), buf.data()));
}

TEST(AsciiToNet, EveryLfBecomesCrLf)
{
    const Row rows[] = {
        {"", ""},
        {"abc", "abc"},
        {"a\nb\n", "a\r\nb\r\n"},
        {"\n\n\n", "\r\n\r\n\r\n"},
        {"dos\r\n", "dos\r\r\n"},  // an existing CR is data, not a line end
        {std::string("z\0\nz", 4), std::string("z\0\r\nz", 5)},
    };
    for (const Row &r : rows)
        EXPECT_EQ(to_net(r.in), r.out) << r.in;
}

TEST(AsciiToNet, ExpandsInPlaceFromTheUpperHalf)
{
    // The download buffer holds the block read into its upper half and the
    // converted block from its start: a block of nothing but LFs doubles.
    for (size_t n : {1u, 2u, 7u, 64u}) {
        for (char fill : {'\n', 'x'}) {
            std::vector<char> buf(2 * n);
            std::string in(n, fill);
            in[n / 2] = '\n';
            std::copy(in.begin(), in.end(), buf.begin() + n);
            const size_t len = ascii_to_net(buf.data() + n, n, buf.data());
            EXPECT_EQ(std::string(buf.data(), len), to_net(in)) << n;
        }
    }
}

TEST(AsciiFromNet, CutsAtZeroAndDropsEveryCr)
{
    const Row rows[] = {
        {"", ""},
        {"line\r\n", "line\n"},
        {"a\rb\r\nc", "ab\nc"},
        {"\r\r\r", ""},
        {"end\r", "end"},  // a CR at the end of a block goes as well
        {std::string("ab\0cd\r\n", 7), "ab"},
        {std::string("\0abc", 4), ""},
        {"unix\n", "unix\n"},
    };
    for (const Row &r : rows) {
        std::string buf = r.in;
        buf.resize(ascii_from_net(buf.data(), buf.size()));
        EXPECT_EQ(buf, r.out);
    }
}

}  // namespace
