// What each reply of the server means for the request it answers: the typed results of the
// login and of an answer post through the hidden view.
#include "request/results.h"

#include <gtest/gtest.h>

#include "request/reply_texts.h"
#include "util/gbk.h"
#include "util/stored_digest.h"

namespace exam {

namespace {

Text G(const char* utf8) { return GbkFromUtf8(utf8); }

const char* Name(ReplyOutcome o) {
  switch (o) {
    case ReplyOutcome::Accepted:
      return "accepted";
    case ReplyOutcome::Refused:
      return "refused";
    case ReplyOutcome::NoReply:
      return "no reply";
  }
  return "?";
}

}  // namespace

TEST(LoginReplyResult, TheBannerInTheFirst1024BytesAcceptsAnythingElseRefusesWithItsText) {
  const Text banner = Text(kLoginBanner) + G("李明") + "+pw,dept=7,time=202612240930,";
  const size_t kBannerSize = Text(kLoginBanner).size();
  struct Case {
    const char* what;
    Text markup, text;
    ReplyOutcome outcome;
  } cases[] = {
      {"banner at the start", "<head></head><body>" + banner + "</body>", "",
       ReplyOutcome::Accepted},
      {"banner ending at byte 1024", Text(1024 - kBannerSize, ' ') + banner, "",
       ReplyOutcome::Accepted},
      {"banner one byte further", Text(1025 - kBannerSize, ' ') + banner, banner,
       ReplyOutcome::Refused},
      {"the server's reason", G("<body>用户名或密码错误</body>"), G("用户名或密码错误"),
       ReplyOutcome::Refused},
      {"banner in other case", "<body>zephran login success! uname=x</body>", "x",
       ReplyOutcome::Refused},
      {"a page without text", "<body></body>", "", ReplyOutcome::Refused},
  };
  for (const Case& c : cases) {
    const RequestResult r = LoginReplyResult(c.markup, c.text);
    EXPECT_STREQ(Name(r.outcome), Name(c.outcome)) << c.what;
    // The window reads the banner's fields from the markup, and shows a refusal's text.
    EXPECT_EQ(r.markup, c.markup) << c.what;
    EXPECT_EQ(r.text, c.text) << c.what;
  }
}

TEST(AnswerReplyResult, EitherWordAcceptsAReplyUnlessItStillShowsTheFormPage) {
  struct Case {
    Text text;
    ReplyOutcome outcome;
  } cases[] = {
      {G("提交完成！谢谢"), ReplyOutcome::Accepted},
      {G("提交成功"), ReplyOutcome::Accepted},
      {G("完成"), ReplyOutcome::Refused},  // without the exclamation mark
      {G("数据库错误"), ReplyOutcome::Refused},
      {G("正在提交") + G("完成！"), ReplyOutcome::Refused},  // the page itself
      {"", ReplyOutcome::Refused},
  };
  for (const Case& c : cases) {
    const RequestResult r = AnswerReplyResult(c.text);
    EXPECT_STREQ(Name(r.outcome), Name(c.outcome)) << Utf8FromGbk(c.text);
    EXPECT_EQ(r.text, c.text) << Utf8FromGbk(c.text);
    EXPECT_FALSE(r.receipt);
  }
}

TEST(AnswerPostResult, TheWordsAndTheStoredDigestDecideAndAnAcceptanceCarriesItsReceipt) {
  const Text sent = "0123456789abcdef";
  const Text receipt = ReceiptMarker("ABCD-EFGH", 12);
  struct Case {
    const char* what;
    Text body, markup;
    ReplyOutcome outcome;
    Text text;  // the result's text
    bool storedOtherwise;
    Text receipt;
  } cases[] = {
      {"words, no digest (a school's own server)", G("完成！"), G("<body>完成！</body>"),
       ReplyOutcome::Accepted, G("完成！"), false, ""},
      {"words, the digest sent, a receipt", G("完成！"),
       G("<body>完成！") + StoredMarker(sent) + receipt + "</body>", ReplyOutcome::Accepted,
       G("完成！"), false, "ABCD-EFGH"},
      {"words, another digest", G("成功"), G("<body>成功") + StoredMarker("ffff") + receipt,
       ReplyOutcome::Refused, reply_texts::StoredOtherwise() + " (stored ffff, sent " + sent + ")",
       true, ""},
      {"no words, the digest sent", G("数据库错误"),
       G("<body>数据库错误") + StoredMarker(sent) + "</body>", ReplyOutcome::Refused,
       G("数据库错误"), false, ""},
      {"the form page still shown", G("正在提交"),
       G("<body>正在提交<form></form></body>") + StoredMarker(sent), ReplyOutcome::Refused,
       G("正在提交"), false, ""},
  };
  for (const Case& c : cases) {
    int asked = 0;
    const RequestResult r = AnswerPostResult(c.body, c.markup, [&] {
      ++asked;
      return sent;
    });
    EXPECT_STREQ(Name(r.outcome), Name(c.outcome)) << c.what;
    EXPECT_EQ(r.text, c.text) << c.what;
    EXPECT_EQ(r.storedOtherwise, c.storedOtherwise) << c.what;
    EXPECT_EQ(r.receipt ? r.receipt->code : Text(), c.receipt) << c.what;
    if (!c.receipt.empty()) {
      EXPECT_EQ(r.receipt->answers, 12) << c.what;
    }
    // What was sent is digested only for a reply whose words accept it.
    EXPECT_EQ(asked, HiddenViewResult(c.body) == "ok" ? 1 : 0) << c.what;
  }
}

}  // namespace exam
