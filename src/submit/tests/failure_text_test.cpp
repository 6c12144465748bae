// The hand-in failure as the candidate reads it: a short reason, the next try, whom to ask.
#include "submit/failure_text.h"

#include <gtest/gtest.h>

#include "submit/texts.h"
#include "util/gbk.h"

namespace exam {

namespace {

Text G(const char* utf8) { return GbkFromUtf8(utf8); }

TEST(SubmitFailureText, ShortReasonsForWhatTheTransportsSay) {
  const Text busy = submit_texts::ServerBusy() + "\r\n";
  struct Case {
    Text caption;
    const char* reason;
  } cases[] = {
      {busy + "InputPostError,errtxt=Failed to connect to 127.0.0.1 port 42473 after 0 ms: "
              "Couldn't connect to server\r\n",
       "无法连接考试服务器"},
      {busy + "InputPostError,errtxt=Operation timed out after 9000 milliseconds\r\n",
       "无法连接考试服务器"},
      {busy + "InputPostError,errtxt=SSL certificate problem\r\n", "与考试服务器通信出错"},
      {busy + "Retry \r\n..", "考试服务器没有回复"},
      {busy + "Retry " + G("数据库错误") + "\r\n", "考试服务器没有接受答卷"},
      {submit_texts::FolderUnreadable() + "\r\n/home/k/temp\r\nnot found\r\n",
       "答卷文件夹无法读取"},
      {G("提交试卷到服务器，请等待 ... 3"), "答卷未能交上"},
  };
  for (const Case& c : cases) EXPECT_EQ(SubmitFailureReason(c.caption), G(c.reason)) << c.reason;
  // The hidden view's own form page, when no reply came, is no refusal of the server's.
  EXPECT_EQ(SubmitFailureReason(busy + "Retry " + G("提交中"), false), G("无法连接考试服务器"));
}

TEST(SubmitFailureText, SaysWhenTheNextTryComesAndWhomToAsk) {
  const Text caption = submit_texts::ServerBusy() + "\r\nInputPostError,errtxt=Couldn't connect";
  EXPECT_EQ(SubmitFailureText(caption, 42),
            G("交卷未成功：无法连接考试服务器。\r\n答案已保存在本机，42 秒后自动重新交卷。\r\n"
              "请勿关闭计算机，请举手示意监考老师。"));
  const Text unknown = SubmitFailureText(caption, -1);
  EXPECT_NE(unknown.find(G("稍后自动重新交卷")), Text::npos);
  // The transport's words stay in the log.
  EXPECT_EQ(unknown.find("InputPostError"), Text::npos);
  EXPECT_EQ(unknown.find("connect"), Text::npos);
}

}  // namespace

}  // namespace exam
