// The content digest: the published SHA-256 examples, and every padding case against coreutils.
#include "isolation/ContentDigest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

TEST(ContentDigest, GivesThePublishedDigests) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256Hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Lengths on both sides of one and two blocks, where the padding spills into a block of its own.
TEST(ContentDigest, AgreesWithSha256sumAtEveryLengthAroundTheBlockEdges) {
  for (int length = 0; length <= 130; ++length) {
    std::string bytes;
    for (int i = 0; i < length; ++i) bytes += static_cast<char>('A' + (i * 7) % 53);
    const std::string command = "printf '%s' '" + bytes + "' | sha256sum";
    FILE* tool = popen(command.c_str(), "r");
    ASSERT_NE(tool, nullptr);
    char digest[65] = {};
    ASSERT_EQ(std::fread(digest, 1, 64, tool), 64u);
    pclose(tool);
    EXPECT_EQ(sha256Hex(bytes), digest) << "length " << length;
  }
}
