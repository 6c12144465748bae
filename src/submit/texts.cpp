#include "submit/texts.h"

#include "util/gbk.h"

namespace exam {

namespace submit_texts {

#define SUBMIT_TEXT(name, utf8)                 \
  const Text& name() {                          \
    static const Text text = GbkFromUtf8(utf8); \
    return text;                                \
  }

SUBMIT_TEXT(WaitCaption, "提交试卷到服务器，请等待")
SUBMIT_TEXT(WaitProgress, "提交试卷到服务器，请等待 ... ")
SUBMIT_TEXT(Retrying, "提交中......")
SUBMIT_TEXT(ServerBusy, "服务器忙，稍候重试, 请勿关闭计算机！")
SUBMIT_TEXT(ConfirmSubmit, "交卷后就不能再修改，确定交卷吗?")
SUBMIT_TEXT(ExamOver, "考试结束！")
SUBMIT_TEXT(TimeUp, "  时间到！！！即将交卷！！！")
SUBMIT_TEXT(MinutesLeftHead, "  剩余时间：")
SUBMIT_TEXT(MinutesLeftTail, "分钟")
SUBMIT_TEXT(UploadMarker, " 上传附件=")
SUBMIT_TEXT(InputQuery, "/cgi-bin/input?答卷")
SUBMIT_TEXT(FolderUnreadable, "答卷文件夹无法读取，未能交卷，请勿关闭计算机！")
SUBMIT_TEXT(TooLargeHead, "以下附件超过服务器接受的大小，这些题已改为提交答卷文字：")
SUBMIT_TEXT(TooLargeQuestion, "第%1题")
SUBMIT_TEXT(ReceiptHead, "交卷回执：")
SUBMIT_TEXT(ReceiptCount, "，共 %1 道题")
SUBMIT_TEXT(Bytes, "字节")

#undef SUBMIT_TEXT

}  // namespace submit_texts

}  // namespace exam
