// What the server adds for the room to the paper and to the answer replies, as the client
// reads it: nothing from a school's server, and a paper without notes left as it came.
#include "request/room_notes.h"

#include <gtest/gtest.h>

#include "util/gbk.h"

namespace exam {

namespace {

Text G(const char* utf8) { return GbkFromUtf8(utf8); }

TEST(RoomNotes, ReadsTheEndTimeAndTheMessages) {
  struct Case {
    const char* what;
    Text body;
    Text end;
    std::vector<std::pair<long long, Text>> messages;
  } cases[] = {
      {"a school's reply", G("<html><body><p>完成！</p></body></html>"), "", {}},
      {"a new end", "<!--room-end 11:45-->\r\n", "11:45", {}},
      {"the last end counts", "<!--room-end 11:45--><!--room-end 11:50-->", "11:50", {}},
      {"an hour out of range", "<!--room-end 25:00-->", "", {}},
      {"a single-digit hour", "<!--room-end 9:30-->", "", {}},
      {"minutes out of range", "<!--room-end 11:61-->", "", {}},
      {"a message, unescaped",
       G("<p>ok</p><!--room-message id=7 at=10:32:05 text=第3题 &lt;b&gt; &#45;&#45;&gt; "
         "&amp;lt;-->"),
       "",
       {{7, G("第3题 <b> --> &lt;")}}},
      {"two messages in order",
       "<!--room-message id=2 at=10:00:00 text=a b--><!--room-message id=3 at=10:01:00 text=c-->",
       "",
       {{2, "a b"}, {3, "c"}}},
      {"an id that is no number", "<!--room-message id=x1 at=10:00:00 text=a-->", "", {}},
      {"no text", "<!--room-message id=4 at=10:00:00 text=-->", "", {}},
      {"a comment left open", "<!--room-message id=4 at=10:00:00 text=a", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RoomNotes notes = ReadRoomNotes(c.body);
    EXPECT_EQ(notes.end, c.end);
    ASSERT_EQ(notes.messages.size(), c.messages.size());
    for (size_t i = 0; i < c.messages.size(); ++i) {
      EXPECT_EQ(notes.messages[i].id, c.messages[i].first);
      EXPECT_EQ(notes.messages[i].text, c.messages[i].second);
    }
  }
}

TEST(RoomNotes, TheNotesAtThePapersHeadAreTakenOutAndNothingElse) {
  const Text paper =
      G("<html><body><!--endtime 11:30-->\r\n<!--NewQuestion ID=1 doc_no=1-->"
        "<p>写下 <!--room-end 12:00--> 的意思</p></body></html>");
  Text plain = paper;
  EXPECT_TRUE(TakeRoomNotes(plain).empty());
  EXPECT_EQ(plain, paper) << "a paper without notes stays byte for byte";

  Text noted = "<!--room-end 11:40-->\r\n<!--room-message id=1 at=09:00:00 text=hi-->\r\n" + paper;
  const RoomNotes notes = TakeRoomNotes(noted);
  EXPECT_EQ(noted, paper);
  EXPECT_EQ(notes.end, "11:40") << "the paper's own text is no note";
  ASSERT_EQ(notes.messages.size(), 1u);
  EXPECT_EQ(notes.messages[0].text, "hi");
}

}  // namespace

}  // namespace exam
