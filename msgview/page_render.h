#pragma once
// The rendering: the page written from the message's body, the block of the parts the
// body does not show, and the page for a question that cannot be shown. Pages here are
// UTF-8; the caller makes them GBK.
#include <gmime/gmime.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "html_edit.h"
#include "part_files.h"

namespace msgview {

// What the candidate reads when a question cannot be shown.
inline constexpr std::string_view kCannotShowUtf8 = "本题内容无法显示，请举手示意监考老师。";
// Shown below a page whose header held more of the fields the page uses than it reads.
inline constexpr std::string_view kHeaderLeftOutUtf8 =
    "本题信件头过长，其中一部分未读入，显示可能不完整。";

// A page with the subject as its title and content as its body.
std::string Skeleton(std::string_view subject, std::string_view content);

// The page of a text/html body, cleaned, its references to parts resolved; a body that
// declares no charset is read in the one its own <meta> declares.
std::string HtmlBodyPage(GMimePart* body, const ReferenceResolver& resolve, std::ostream& log);

// The page of a text/plain body: the text as it stands, lines wrapped.
std::string PlainBodyPage(GMimePart* body, std::string_view subject, std::ostream& log);

// A part the page does not refer to, offered below it.
struct OfferedPart {
  bool picture = false;  // shown where it can be, not linked
  PartFile file;
};

// Pictures shown below the page, other files as links with their sizes, files that could
// not be written named, and how many parts were left out past the limit of files; empty when
// there is nothing to offer.
std::string PartsBlock(const std::vector<OfferedPart>& parts, size_t leftOut = 0);

// Whether a part of this type, not an attachment, is shown as a picture.
bool IsShownAsPicture(const MessagePart& part);

// The "cannot show" page (GBK), with reason as a comment for the administrator.
std::string CannotShowPage(std::string_view reason);

}  // namespace msgview
