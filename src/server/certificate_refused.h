#pragma once
// What the candidate reads when the server's certificate is not the one exam.ini trusts.
#include "util/gbk.h"
#include "util/text.h"

namespace exam {

inline Text CertificateRefusedText() { return GbkFromUtf8("服务器证书不符，请举手示意监考老师。"); }

}  // namespace exam
