#pragma once

#include <QString>

class QWebEngineProfile;

namespace exam {

// The engine's side that every view of the process shares: one profile, and in it the store
// that serves the texts loaded into the views under an internal URL scheme.
class DocumentStore;

// The internal URL scheme that serves loaded texts.
constexpr const char* kDocumentScheme = "examdoc";

// The name under which the engine's script heaps offer a full collection to the views (the
// engine's switch --js-flags=--expose-gc-as=NAME), so that the documents a view has left are
// given back soon after a page change rather than on the engine's own much later timer.
constexpr const char* kCollectGarbageName = "__examCollectGarbage";

// One profile for every view: cookies shared, nothing kept on disk, GBK by default.
QWebEngineProfile* SharedProfile();
// The family pages get when they name none (standard and sans-serif): one that writes Latin
// and Chinese alike.
QString PageFontFamily();
// The store of the profile's loaded texts (null for a profile without one).
DocumentStore* DocumentStoreOf(QWebEngineProfile* profile);

}  // namespace exam
