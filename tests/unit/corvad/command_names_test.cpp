// The names-only list of the FTP commands against the command table.
#include <gtest/gtest.h>

#include <string>

#include "corvad/base/command_names.h"
#include "corvad/protocol/commands.h"

namespace {

TEST(CommandNames, SameNamesInTheOrderOfTheTable)
{
    size_t i = 0;
    for (const command_entry *row = commands; row->name; ++row, ++i) {
        ASSERT_LT(i, command_names.size()) << row->name << " is missing from command_names";
        EXPECT_EQ(std::string(command_names[i]), row->name);
    }
    EXPECT_EQ(i, command_names.size());
}

}  // namespace
