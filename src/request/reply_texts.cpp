#include "request/reply_texts.h"

#include "util/gbk.h"

namespace exam {

namespace reply_texts {

#define REPLY_TEXT(name, utf8)                  \
  const Text& name() {                          \
    static const Text text = GbkFromUtf8(utf8); \
    return text;                                \
  }

REPLY_TEXT(Posting, "正在提交")
REPLY_TEXT(Done, "完成！")
REPLY_TEXT(Success, "成功")
REPLY_TEXT(StoredOtherwise, "服务器保存的答卷与提交的不一致")

#undef REPLY_TEXT

}  // namespace reply_texts

}  // namespace exam
