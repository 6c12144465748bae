#include "submit/failure_text.h"

#include "submit/texts.h"
#include "util/gbk.h"

namespace exam {

namespace {

bool Has(const Text& text, const char* what) { return text.find(what) != Text::npos; }

Text G(const char* utf8) { return GbkFromUtf8(utf8); }

}  // namespace

Text SubmitFailureReason(const Text& caption, bool serverReplied) {
  if (caption.rfind(submit_texts::FolderUnreadable(), 0) == 0) return G("答卷文件夹无法读取");
  const size_t post = caption.find("InputPostError,errtxt=");
  if (post != Text::npos) {
    const Text low = AsciiLower(caption.substr(post));
    if (Has(low, "connect") || Has(low, "resolve") || Has(low, "timed out") ||
        Has(low, "timeout") || Has(low, "unreachable"))
      return G("无法连接考试服务器");
    return G("与考试服务器通信出错");
  }
  const size_t retry = caption.find("Retry ");
  if (retry != Text::npos) {
    // The hidden view keeps the form page when no reply came: its text is not the server's.
    if (!serverReplied) return G("无法连接考试服务器");
    const Text rest = caption.substr(retry + 6);
    const size_t text = rest.find_first_not_of(" \t\r\n.");
    return text == Text::npos ? G("考试服务器没有回复") : G("考试服务器没有接受答卷");
  }
  return G("答卷未能交上");
}

Text SubmitFailureText(const Text& caption, int secondsToRetry, bool serverReplied) {
  const Text when = secondsToRetry >= 0 ? IntText(secondsToRetry) + G(" 秒后自动重新交卷")
                                        : G("稍后自动重新交卷");
  return G("交卷未成功：") + SubmitFailureReason(caption, serverReplied) + G("。") + "\r\n" +
         G("答案已保存在本机，") + when + G("。") + "\r\n" +
         G("请勿关闭计算机，请举手示意监考老师。");
}

}  // namespace exam
