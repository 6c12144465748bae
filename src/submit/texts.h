#pragma once
// The room's captions, markers and limits. Texts are GBK, converted once from the UTF-8
// of this source.
#include "answers/answer_files.h"
#include "request/reply_texts.h"
#include "util/text.h"

namespace exam {

namespace submit_texts {

// The reply words, where the hand-in has always found them.
using reply_texts::Done;
using reply_texts::Posting;
using reply_texts::StoredOtherwise;
using reply_texts::Success;

const Text& WaitCaption();  // 提交试卷到服务器，请等待
const Text& WaitProgress();  // 提交试卷到服务器，请等待 ... (followed by the question number)
const Text& Retrying();         // 提交中......
const Text& ServerBusy();       // 服务器忙，稍候重试, 请勿关闭计算机！
const Text& ConfirmSubmit();    // 交卷后就不能再修改，确定交卷吗?
const Text& ExamOver();         // 考试结束！
const Text& TimeUp();           //   时间到！！！即将交卷！！！
const Text& MinutesLeftHead();  //   剩余时间：
const Text& MinutesLeftTail();  // 分钟
const Text& UploadMarker();     //  上传附件=
const Text& InputQuery();       // /cgi-bin/input?答卷
const Text& FolderUnreadable();  // 答卷文件夹无法读取，未能交卷，请勿关闭计算机！
const Text& TooLargeHead();  // 以下附件超过服务器接受的大小，这些题已改为提交答卷文字：
const Text& TooLargeQuestion();  // 第%1题
const Text& Bytes();             // 字节
const Text& ReceiptHead();       // 交卷回执：
const Text& ReceiptCount();      // ，共 %1 道题

}  // namespace submit_texts

// A batch goes out once its length plus the next answer's length would pass this.
inline constexpr size_t kBatchLimit = 12960;
// Only this much of an answer file is searched for the upload marker.
inline constexpr size_t kHeadBytes = kUploadMarkWithin;
// Questions probed at least up to this number.
inline constexpr int kDefaultLastQuestion = 200;

}  // namespace exam
