#pragma once
// The words of the server's replies that the client looks for, and of the answer form page
// that stands in the hidden view until the reply replaces it. GBK, converted once.
#include "util/text.h"

namespace exam {

namespace reply_texts {

const Text& Posting();          // 正在提交 (the answer form page's first words)
const Text& Done();             // 完成！
const Text& Success();          // 成功
const Text& StoredOtherwise();  // 服务器保存的答卷与提交的不一致

}  // namespace reply_texts

}  // namespace exam
