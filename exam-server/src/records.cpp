#include "records.h"

namespace examserver {

const char* KindName(AnswerRecord::Kind kind) {
  switch (kind) {
    case AnswerRecord::Kind::Text: return "text";
    case AnswerRecord::Kind::Path: return "path";
    case AnswerRecord::Kind::File: return "file";
    case AnswerRecord::Kind::None: break;
  }
  return "none";
}

std::optional<std::string> BuildBatch(std::vector<FormField>&& fields, AnswerBatch& batch) {
  auto account = [](const FormField& f, std::string& slot, bool& seen,
                    const char* what) -> std::optional<std::string> {
    if (seen && slot != f.value) return std::string("字段 ") + what + " 出现多次且取值不同";
    slot = f.value;
    seen = true;
    return std::nullopt;
  };
  AnswerRecord* current = nullptr;
  for (FormField& f : fields) {
    const std::string& n = f.name;
    if (n == "database") {
      if (auto e = account(f, batch.database, batch.hasDatabase, "database")) return e;
    } else if (n == "uid") {
      if (auto e = account(f, batch.uid, batch.hasUid, "uid")) return e;
    } else if (n == "runid") {
      if (auto e = account(f, batch.runid, batch.hasRunid, "runid")) return e;
    } else if (n == "c1") {
      batch.records.emplace_back();
      current = &batch.records.back();
      current->c1 = f.value;
    } else if (n == "c3" || n == "c6" || n == "c2" || n == "c2/txt" || n == "next_record") {
      if (!current) return "答卷记录缺少开头的 c1 字段";
      if (n == "c3") {
        current->c3 = f.value;
      } else if (n == "c6") {
        current->c6 = f.value;
      } else if (n == "next_record") {
        current->closed = true;
      } else if (current->kind != AnswerRecord::Kind::None) {
        return "一条答卷记录含有多个答案字段";
      } else if (n == "c2/txt") {
        current->kind = AnswerRecord::Kind::Path;
        current->answer = std::move(f.value);
      } else if (f.fileName) {
        current->kind = AnswerRecord::Kind::File;
        current->answer = std::move(f.value);
        current->fileName = *f.fileName;
      } else {
        current->kind = AnswerRecord::Kind::Text;
        current->answer = std::move(f.value);
      }
    }
    // tmp1..tmp6, submit and unknown fields carry nothing to store.
  }
  return std::nullopt;
}

}  // namespace examserver
