#pragma once
// The local answer files: their names and the texts written into them.
#include <functional>

#include "util/text.h"

namespace exam {

// WorkDir + separator + "~tmp" + login name + question number + ".itxt" (or "text.itxt" for
// the text form). Nothing stands between name and number: "s0" + "13" and "s01" + "3" share a
// file, as the submission expects. Throws FileError when a piece would lead out of the folder.
Text AnswerFileName(const Text& workDir, const Text& loginName, const Text& number, bool textForm);

// Whether a piece of a file name holds no separator, drive mark or control byte.
bool IsSafeNamePiece(const Text& piece);

// The submission looks for the upload marker in an answer file's first this many bytes.
inline constexpr size_t kUploadMarkWithin = 2000;

// The attachment form of a body holding a file input (anywhere, at any length): the
// lower-case head of the body up to its first ">", then " 上传附件=" and the chosen path as
// chosen; any other body stays as it is.
Text AttachmentForm(const Text& bodyMarkup);

// The two-view answer file of a body: an upload page is its attachment form, a line break
// and the page's own markup (the other fields, the file input with its chosen path); any
// other body stays as it is.
Text UploadPageAnswer(const Text& bodyMarkup);
// Splits such a file (or one of the attachment form alone, written by earlier versions)
// into the chosen path and the page behind it (empty for the form alone); false when the
// text is no attachment form.
bool SplitUploadPage(const Text& saved, Text& path, Text& page);

// The text answer of an answer text: "c2=" and, for every ticked input, NAME and VALUE and a
// blank; without any "<INPUT " (case aside) the fallback's text (the page's visible text).
Text TextAnswer(const Text& answer, const std::function<Text()>& fallback);

// A drawing made on the pad of a two-view page, kept in the answer file behind the page's
// markup as a comment, so that it reaches the server and comes back with the page.
Text WithPadDrawing(const Text& markup, const Text& drawing);
// Splits an answer file into the page's markup and its drawing; false when it holds none.
bool SplitPadDrawing(const Text& saved, Text& markup, Text& drawing);

}  // namespace exam
