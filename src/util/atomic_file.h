#pragma once
// Replacing a file whole: a reader, or the machine after a crash, finds the old content or
// the new one, never a part. The client's answer files and the converter's pages are
// written this way.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

namespace exam {

struct ReplaceFailure {
  enum class Step { Create, Write, Replace };
  Step step;
  std::error_code error;
  std::filesystem::path temp;  // the fresh file, gone by now
};

// Writes bytes to a fresh file beside target ("<name>.~tmp<pid>-<n>-<t>"), flushes it to
// disk and renames it over target, then flushes the folder's entry. The permissions of the
// file replaced are kept. beforeReplace, when given, runs between the flush and the rename
// (a test may throw from it to play a crash at the worst moment; the fresh file is removed
// and the exception goes on). Nothing on success; otherwise the step that failed and why,
// the fresh file removed.
std::optional<ReplaceFailure> ReplaceFileAtomically(
    const std::filesystem::path& target, std::string_view bytes,
    const std::function<void(const std::filesystem::path& temp)>& beforeReplace = {});

}  // namespace exam
