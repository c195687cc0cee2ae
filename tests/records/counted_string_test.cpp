// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "records/counted_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A field of capacity 12 whose template bytes are "TTTTTTTTTTTT" after a
// length byte of 12, followed by a guard byte that must never change.
struct AssignCase {
    const char* what;
    std::vector<uint8_t> source;  // length byte, then the bytes that follow it
    uint8_t capacity;
    // Includes the length byte, so for capacity 12 this is 13 bytes.
    std::string expectedField;  // the capacity+1 bytes after the assignment
};

// GoogleTest finds this by argument-dependent lookup and names a case by its description instead
// of dumping its bytes.
void PrintTo(const AssignCase& c, std::ostream* out) {
    *out << c.what;
}

class AssignCountedStringTest : public testing::TestWithParam<AssignCase> {};

TEST_P(AssignCountedStringTest, WritesClippedLengthAndCharactersOnly) {
    const AssignCase& c = GetParam();
    // One length byte, the characters and one guard: capacity 12 takes 14 bytes, with the guard at
    // index 13.
    std::vector<uint8_t> destination(c.capacity + 2, 'T');
    destination[0] = c.capacity;
    destination[c.capacity + 1] = '#';
    AssignCountedString(destination.data(), c.capacity, c.source.data());
    // Built from iterators, not from a C string, so a length byte of zero does not end the text
    // early.
    std::string field(destination.begin(), destination.begin() + c.capacity + 1);
    EXPECT_EQ(field, c.expectedField) << c.what;
    EXPECT_EQ(destination[c.capacity + 1], '#') << "wrote past the field";
}

// Builds a counted string whose length byte need not match the bytes behind it. That lets a case
// claim 200 characters while supplying 26, or claim none while supplying three. A length above the
// bytes supplied is fine only where the capacity clips it to what is there.
std::vector<uint8_t> Source(uint8_t length, const std::string& following) {
    std::vector<uint8_t> bytes(following.size() + 1);
    bytes[0] = length;
    std::memcpy(bytes.data() + 1, following.data(), following.size());
    return bytes;
}

// The length bytes are octal escapes, so '\14' is 12. They are built apart from the text, because
// a literal starting with a zero byte would convert to an empty string, and letters behind an
// escape stay clearly separate. In the clipped case 200 becomes 12 and only "abcdefghijkl" is
// copied, leaving the other 14 letters unread.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssignCountedStringTest,
    testing::Values(AssignCase{"empty source keeps every character", Source(0, "abc"), 12,
                               std::string(1, '\0') + "TTTTTTTTTTTT"},
                    AssignCase{"shorter source keeps the template behind it", Source(7, "abcdefg"),
                               12, std::string(1, '\7') + "abcdefgTTTTT"},
                    AssignCase{"full source writes every byte", Source(12, "abcdefghijkl"), 12,
                               std::string(1, '\14') + "abcdefghijkl"},
                    AssignCase{"long length byte is clipped and reads on past the field",
                               Source(200, "abcdefghijklmnopqrstuvwxyz"), 12,
                               std::string(1, '\14') + "abcdefghijkl"},
                    AssignCase{"capacity one", Source(9, "xyz"), 1, std::string(1, '\1') + "x"}));

struct EqualsCase {
    std::vector<uint8_t> a;
    std::vector<uint8_t> b;
    bool equal;
};

TEST(CountedStringEqualsTest, ComparesLengthAndCharactersOnly) {
    const EqualsCase cases[] = {
        {Source(3, "QXJ"), Source(3, "QXJ"), true},
        {Source(3, "QXJzz"), Source(3, "QXJ!!"), true},  // bytes behind the length ignored
        {Source(2, "QX"), Source(3, "QXJ"), false},      // equal prefix, other length
        {Source(3, "QXJ"), Source(2, "QX"), false},
        {Source(3, "qxj"), Source(3, "QXJ"), false},  // case-sensitive
        {Source(3, "QXK"), Source(3, "QXJ"), false},
        {Source(0, "QXJ"), Source(0, "abc"), true},
        {Source(0, ""), Source(3, "QXJ"), false},
    };
    // The message skips the length byte and shows all bytes behind it, including those the
    // comparison must ignore.
    for (const EqualsCase& c : cases) {
        EXPECT_EQ(CountedStringEquals(c.a.data(), c.b.data()), c.equal)
            << std::string(c.a.begin() + 1, c.a.end()) << " vs "
            << std::string(c.b.begin() + 1, c.b.end());
    }
}

}  // namespace
