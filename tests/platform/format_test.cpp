// Tests of the one formatter behind the start-up messages, the viewer's bars and the screen.
#include <gtest/gtest.h>
#include <string>
#include "platform/format.h"

namespace {

TEST(Format, ConversionsAndTheCutAtTheBufferSize) {
    char out[16];
    auto check = [&out](uint16_t length, const std::string& expected) {
        EXPECT_EQ(length, expected.size());
        EXPECT_EQ(std::string(out, length), expected);
        EXPECT_EQ(out[length], '\0');
    };
    check(formatInto(out, sizeof out, "%d %u", -32768, 65535), "-32768 65535");
    check(formatInto(out, sizeof out, "[%c]", 0), std::string("[\0]", 3));  // the length ends it
    check(formatInto(out, sizeof out, "%s|%x|100%%", "a%d"), "a%d|%x|100%");
    check(formatInto(out, sizeof out, "%s", "0123456789abcdefXYZ"), "0123456789abcde");
    check(formatInto(out, 1, "abc"), "");
}

}  // namespace
