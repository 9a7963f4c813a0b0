#include "heads/voice_id.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvar {
namespace {

TEST(VoiceId, TextFormRoundTrips) {
  // Voice numbers of one, and of several characters (255 and above).
  const std::vector<int> codes = {1, 2, 254, 255, 300, 65025, 70000, 1};
  VoiceId id;
  std::string text;
  for (int code : codes) {
    id = VoiceId(id, code);
    AppendVoiceCode(text, code);
    EXPECT_EQ(id.Text(), text);
    EXPECT_EQ(VoiceId(text).Text(), text);
    EXPECT_EQ(VoiceId(text), id);
  }
  EXPECT_EQ(id.Depth(), codes.size());
  EXPECT_TRUE(VoiceId("").Empty());
  EXPECT_EQ(VoiceId(""), VoiceId());
}

TEST(VoiceId, EqualAsTheirTexts) {
  VoiceId a(VoiceId(VoiceId(), 1), 2);
  VoiceId b(VoiceId(VoiceId(), 1), 2);
  EXPECT_NE(a.Node(), b.Node());
  EXPECT_EQ(a, b);
  EXPECT_NE(a, VoiceId(VoiceId(VoiceId(), 2), 1));
  EXPECT_NE(a, VoiceId(VoiceId(), 1));
  EXPECT_NE(VoiceId(), a);
  // A copy shares the node.
  VoiceId c = a;
  EXPECT_EQ(c.Node(), a.Node());
}

TEST(VoiceId, SharedAndReleasedWithoutRecursion) {
  // A million levels: every level refers to the one above, and releasing the
  // innermost releases them all in a loop.
  VoiceId outer(VoiceId(), 1);
  VoiceId inner = outer;
  for (int k = 0; k < 1000000; ++k) inner = VoiceId(inner, 1);
  EXPECT_EQ(inner.Depth(), 1000001u);
  EXPECT_EQ(outer.Node()->refs, 2u);  // outer itself and the level below
  inner = VoiceId();
  EXPECT_EQ(outer.Node()->refs, 1u);
}

}  // namespace
}  // namespace kvar
