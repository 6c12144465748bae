#include "browser/view_profile.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>

#include "browser/browser_view.h"
#include "browser/document_store.h"
#include "browser/page_scripts.h"

namespace exam {

void RegisterBrowserSchemes() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  QWebEngineUrlScheme scheme(kDocumentScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Not secure, so that pages served from it may load http images and post to http
  // servers without mixed-content blocking. Not local: its pages read no local file.
  scheme.setFlags(QWebEngineUrlScheme::CorsEnabled |
                  QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
  QWebEngineUrlScheme::registerScheme(scheme);
}

QString PageFontFamily() {
#ifdef _WIN32
  return QStringLiteral("Microsoft YaHei");
#else
  return QStringLiteral("Noto Sans CJK SC");
#endif
}

QWebEngineProfile* SharedProfile() {
  static QWebEngineProfile* profile = [] {
    InitPageScripts();
    QWebEngineProfile* p = QWebEngineProfile::defaultProfile();
    p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    p->setSpellCheckEnabled(false);
    // The profile owns the store; a view finds it through its page's profile.
    p->installUrlSchemeHandler(kDocumentScheme, new DocumentStore(p));
    QWebEngineSettings* s = p->settings();
    s->setDefaultTextEncoding(QStringLiteral("GBK"));
    // Pages that name no font get one sans-serif family for Latin and Chinese alike.
    for (const auto font : {QWebEngineSettings::StandardFont, QWebEngineSettings::SansSerifFont})
      s->setFontFamily(font, PageFontFamily());
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    // A file dropped on a page would replace the examination page.
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    // The hidden view loads pages while the candidate types elsewhere.
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    return p;
  }();
  return profile;
}

DocumentStore* DocumentStoreOf(QWebEngineProfile* profile) {
  return dynamic_cast<DocumentStore*>(
      const_cast<QWebEngineUrlSchemeHandler*>(profile->urlSchemeHandler(kDocumentScheme)));
}

}  // namespace exam
